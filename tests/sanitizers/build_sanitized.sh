#!/bin/sh
# Configures and builds the sanitized tree: clang, AddressSanitizer + UndefinedBehaviorSanitizer,
# and libFuzzer coverage everywhere (the fuzz targets link -fsanitize=fuzzer on top).
# Usage: build_sanitized.sh SOURCE_DIR BUILD_DIR CLANGXX CMAKE
set -eu
source_dir=$1 build_dir=$2 compiler=$3 cmake=$4

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
"$cmake" -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 $sanitize -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DPELRIN_SANITIZED=ON >/dev/null
"$cmake" --build "$build_dir" -j "$(nproc)"
