# A graph in which a library sits inside the transport's folder: its path says layer 2 while
# the library may be anything. The layer check must refuse it.
set(ORVEX_T_orvex_usb_DIR "usb")
set(ORVEX_T_orvex_usb_DEPS "orvex_common;orvex_helpers")
set(ORVEX_T_orvex_common_DIR "common")
set(ORVEX_T_orvex_common_DEPS "")
set(ORVEX_T_orvex_helpers_DIR "usb/helpers")
set(ORVEX_T_orvex_helpers_DEPS "orvex_common")
set(ORVEX_TARGETS "orvex_usb;orvex_common;orvex_helpers")
