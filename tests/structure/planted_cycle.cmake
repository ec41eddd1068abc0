# Two libraries of one layer that link each other: the layer check must refuse the cycle.
set(ORVEX_T_orvex_plots_DIR "plots")
set(ORVEX_T_orvex_plots_DEPS "orvex_signals")
set(ORVEX_T_orvex_signals_DIR "signals")
set(ORVEX_T_orvex_signals_DEPS "orvex_plots")
set(ORVEX_TARGETS "orvex_plots;orvex_signals")
