#!/usr/bin/env bash
# Every plug-in exports the two Qt plug-in entry points and nothing else of ours: no class
# of one copy may bind to another copy's at load time.
# Usage: check_plugin_symbols.sh [--sanitized] <folder>... ; at least one plug-in must be found.
# --sanitized (a sanitizer build only): the sanitizer's own instrumentation symbols, which the
# compiler adds to every module, are not ours and are not counted; nor is the weak type
# information of Qt's QObjectData (exported by Qt's headers), which the undefined-behaviour
# sanitizer's type checks make every module carry a copy of, bound to Qt's own at load time.
set -u
found=0
status=0
sanitized=0
if [ "${1:-}" = "--sanitized" ]; then
  sanitized=1
  shift
fi
own_symbols() {
  if [ "$sanitized" -eq 1 ]; then
    grep -v -E '^_{2,3}(asan|odr_asan|ubsan|tsan|lsan|sanitizer)_' | grep -v -x -E '_ZT[IS]11QObjectData'
  else
    cat
  fi
}
for dir in "$@"; do
  [ -d "$dir" ] || continue
  for lib in "$dir"/*.so; do
    [ -e "$lib" ] || continue
    # Not a plug-in (a plain library placed there by a test) is not checked.
    nm -D --defined-only "$lib" | grep -q ' qt_plugin_instance$' || continue
    found=$((found + 1))
    extra=$(nm -D --defined-only "$lib" | awk '{print $NF}' \
      | grep -v -x -e qt_plugin_instance -e qt_plugin_query_metadata \
                   -e _init -e _fini -e _edata -e _end -e __bss_start | own_symbols)
    if [ -n "$extra" ]; then
      echo "$lib exports more than the Qt entry points:"
      echo "$extra" | c++filt | head -20
      status=1
    fi
  done
done
if [ "$found" -eq 0 ]; then
  echo "no plug-in found in: $*"
  exit 1
fi
echo "$found plug-ins checked"
exit $status
