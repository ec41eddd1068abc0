#!/bin/sh
# Compiler launcher of the precompiled headers' host targets: runs the compile (through ccache
# when it is the next word) and, when it made a precompiled header, writes its checksum beside
# it (<header>.gch.sum). ccache hashes that small file instead of the whole header (hundreds of
# megabytes) on every compile that uses it (its pch_external_checksum setting). The old sum is
# removed first, so a failed compile never leaves one that names another header.
out=""
prev=""
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out="$arg"; fi
  prev="$arg"
done
case "$out" in
  *.gch) rm -f "$out.sum" ;;
esac
"$@" || exit $?
case "$out" in
  *.gch) sha1sum < "$out" > "$out.sum.part" && mv -f "$out.sum.part" "$out.sum" ;;
esac
