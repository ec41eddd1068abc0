# The layers of the tree, bottom (0) to top. A folder's libraries may link, and its sources may
# include, only folders of their own layer or below, and never in a cycle. A folder not listed
# takes the layer of the nearest listed folder above it (plugins/Photonel/model -> plugins).
# ARCHITECTURE.md explains the table; keep the two in step.
set(ORVEX_LAYERS
  "common=0"
  "platform=0"
  "devices=1"
  "widgets=1"
  "realtime=1"
  "pulsesettings=1"
  "image=1"
  "plotbase=1"
  "usb=2"
  "driver=2"
  "plots=3"
  "signals=3"
  "datafile=4"
  "consoledevices=5"
  "pluginframework=5"
  "consolewidgets=6"
  "plugins=6"
  "console=7"
  "lightsource=7"
  "pulsegen=7"
  "camera=7"
  "demo=7"
  "microscope=8"
  "cmosryz=8"
  "firmware=8"
  "app=9")

# orvex_layer_of(<folder relative to the root> <out>): the layer, or -1 outside the table.
function(orvex_layer_of folder out)
  set(_best -1)
  set(_best_len -1)
  foreach(_entry IN LISTS ORVEX_LAYERS)
    string(REPLACE "=" ";" _pair "${_entry}")
    list(GET _pair 0 _f)
    list(GET _pair 1 _l)
    string(LENGTH "${_f}" _len)
    if((folder STREQUAL _f OR folder MATCHES "^${_f}/") AND _len GREATER _best_len)
      set(_best ${_l})
      set(_best_len ${_len})
    endif()
  endforeach()
  set(${out} ${_best} PARENT_SCOPE)
endfunction()

# orvex_unit_of(<folder> <out>): the listed folder that owns `folder` (the longest match).
function(orvex_unit_of folder out)
  set(_best "")
  set(_best_len -1)
  foreach(_entry IN LISTS ORVEX_LAYERS)
    string(REPLACE "=" ";" _pair "${_entry}")
    list(GET _pair 0 _f)
    string(LENGTH "${_f}" _len)
    if((folder STREQUAL _f OR folder MATCHES "^${_f}/") AND _len GREATER _best_len)
      set(_best ${_f})
      set(_best_len ${_len})
    endif()
  endforeach()
  set(${out} "${_best}" PARENT_SCOPE)
endfunction()
