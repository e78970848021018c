#!/bin/sh
# The Debian package holds what `cmake --install` installs: the stripped
# binary, the manual page, the completions, README and LICENSE.
set -eu
build=${1:?usage: package_test.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$(ls "$work"/vantorel_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for path in ./usr/bin/vantorel ./usr/share/man/man1/vantorel.1 \
  ./usr/share/bash-completion/completions/vantorel ./usr/share/zsh/vendor-completions/_vantorel \
  ./usr/share/fish/vendor_completions.d/vantorel.fish ./usr/share/doc/vantorel/README.md \
  ./usr/share/doc/vantorel/LICENSE; do
  grep -qx "$path" "$work/files" || { echo "missing from the package: $path" >&2; cat "$work/files" >&2; exit 1; }
done
dpkg-deb -x "$deb" "$work/root"
if readelf -S "$work/root/usr/bin/vantorel" | grep -q '\.symtab'; then
  echo "the packaged binary is not stripped" >&2
  exit 1
fi
dpkg-deb -f "$deb" Depends | grep -q libcurl || { echo "no libcurl among the dependencies" >&2; exit 1; }
"$work/root/usr/bin/vantorel" version
