#!/usr/bin/env bash
# Installs a plait build into a temporary prefix and builds the consumer in
# this directory against it, once through find_package and once through
# pkg-config, then runs what was built.
#   run.sh BUILD_DIR VERSION BINDIR LIBDIR INCLUDEDIR MANDIR
# CMAKE, CMAKE_GENERATOR, CC, CXX, CFLAGS, CXXFLAGS and LDFLAGS, when set, are
# those of the build under test (a sanitizer build needs its flags here too);
# a cross build also sets OBJDUMP and EMULATOR, which runs what was built.
set -euo pipefail
build=$1 version=$2 bindir=$3 libdir=$4 includedir=$5 mandir=$6
here=$(cd "$(dirname "$0")" && pwd)
cmake=${CMAKE:-cmake}
cc=${CC:-cc} cxx=${CXX:-c++}
read -ra cflags <<<"${CFLAGS:-}"
read -ra cxxflags <<<"${CXXFLAGS:-}"
read -ra ldflags <<<"${LDFLAGS:-}"
read -ra emulator <<<"${EMULATOR:-}"
objdump=${OBJDUMP:-objdump}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

# The layout a package would ship.
[ "$("${emulator[@]}" "$prefix/$bindir/plait" --version | head -n 1)" = "plait $version" ] || fail "installed plait --version"
soname=$("$objdump" -p "$prefix/$libdir/libplait.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libplait.so.${version%%.*}" ] || fail "SONAME is '$soname'"
[ -f "$prefix/$libdir/libplait.so.$version" ] || fail "no libplait.so.$version"
[ -f "$prefix/$libdir/libplait.a" ] || fail "no static library"
[ "$(ls "$prefix/$includedir")" = "plait.h" ] || fail "headers installed: $(ls "$prefix/$includedir")"
[ -f "$prefix/$mandir/man1/plait.1" ] || fail "no man page"

# find_package
"$cmake" -S "$here" -B "$work/cmake" ${CMAKE_GENERATOR:+-G "$CMAKE_GENERATOR"} \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    >"$work/configure.log" ||
    { cat "$work/configure.log"; fail "find_package configure"; }
"$cmake" --build "$work/cmake" >"$work/build.log" || { cat "$work/build.log"; fail "find_package build"; }
for exe in consumer_c consumer_cpp consumer_c_static; do
    "${emulator[@]}" "$work/cmake/$exe" "$version" || fail "$exe (find_package)"
done
if "$objdump" -p "$work/cmake/consumer_c_static" | grep -q 'NEEDED.*libplait'; then
    fail "plait::plait_static linked the shared library"
fi

# pkg-config
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion plait)" = "$version" ] || fail "pkg-config --modversion"
read -ra pc_cflags <<<"$(pkg-config --cflags plait)"
read -ra pc_libs <<<"$(pkg-config --libs plait)"
read -ra pc_static <<<"$(pkg-config --static --libs plait)"
rpath=-Wl,-rpath,$prefix/$libdir
"$cc" "${cflags[@]}" "${pc_cflags[@]}" "$here/consumer.c" "${ldflags[@]}" "${pc_libs[@]}" "$rpath" \
    -o "$work/pc_c"
"$cxx" "${cxxflags[@]}" "${pc_cflags[@]}" "$here/consumer.cpp" "${ldflags[@]}" "${pc_libs[@]}" \
    "$rpath" -o "$work/pc_cpp"
"$cc" "${cflags[@]}" "${pc_cflags[@]}" "$here/consumer.c" "${ldflags[@]}" \
    -Wl,-Bstatic "${pc_static[@]}" -Wl,-Bdynamic -o "$work/pc_c_static"
for exe in pc_c pc_cpp pc_c_static; do
    "${emulator[@]}" "$work/$exe" "$version" || fail "$exe (pkg-config)"
done
echo "installed to a temporary prefix; find_package and pkg-config consumers built and ran"
