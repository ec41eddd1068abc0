# A graph in which the transport links the shell: the layer check must refuse it.
set(ORVEX_T_orvex_usb_DIR "usb")
set(ORVEX_T_orvex_usb_DEPS "orvex_common;orvex_app")
set(ORVEX_T_orvex_common_DIR "common")
set(ORVEX_T_orvex_common_DEPS "")
set(ORVEX_T_orvex_app_DIR "app")
set(ORVEX_T_orvex_app_DEPS "orvex_usb")
set(ORVEX_TARGETS "orvex_usb;orvex_common;orvex_app")
