#!/usr/bin/env bash
# Set-up, build, run and test in one place.
#   ./dev.sh run   [app args...]   build the application and run it
#   ./dev.sh test                  build everything and run every test
#   ./dev.sh bench [name...]       build and run the benchmarks (or only those named, e.g. startup)
#   ./dev.sh package               build the release build and lay out its packages
#                                  (the agent from QUILLMAR_AGENT_BINARY when it is set)
# Each installs what is missing first (Debian packages when run as root, npm ci).
set -euo pipefail
# A relative agent path means one from where the command was given.
if [ -n "${QUILLMAR_AGENT_BINARY:-}" ]; then
  export QUILLMAR_AGENT_BINARY=$(readlink -m "$QUILLMAR_AGENT_BINARY")
fi
cd "$(dirname "$(readlink -f "$0")")"
top=$PWD

build_packages=(cmake ninja-build g++ pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev libgdk-pixbuf-2.0-dev
  nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev libgtest-dev libgmock-dev
  libayatana-appindicator3-1 libglib2.0-bin desktop-file-utils)
package_packages=(dpkg-dev lintian)
test_packages=(xvfb xauth dbus dbus-x11 at-spi2-core webkit2gtk-driver chromium minisign
  xfce4-panel openssl imagemagick procps x11-utils clang-format clang libclang-rt-dev
  "${package_packages[@]}")

log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }

ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages: ${missing[*]} (run as root, or install them)" >&2
    exit 1
  fi
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

ensure_npm() {
  local dir
  for dir in "$@"; do
    # npm ci again only when the lock file changed since the last install.
    if [ ! -f "$dir/node_modules/.package-lock.json" ] ||
       ! cmp -s "$dir/package-lock.json" "$dir/node_modules/.ci-lock"; then
      log "npm ci in $dir"
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$dir/package-lock.json" "$dir/node_modules/.ci-lock"
    fi
  done
}

build_ui() {
  log "building the page"
  (cd ui && npm run --silent build >/dev/null)
}

build_native() { # dir, extra cmake args...
  local dir=$1; shift
  log "building $dir"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

# The fuzz targets of the readers of outside input: clang with libFuzzer and the sanitizers.
build_fuzz() {
  build_native build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  run)
    ensure_packages "${build_packages[@]}"
    ensure_npm ui
    build_ui
    build_native build/release -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TEST_BUILD=OFF
    exec build/release/src/lib/quillmar-desktop "$@"
    ;;
  test)
    ensure_packages "${build_packages[@]}" "${test_packages[@]}"
    ensure_npm ui tests
    build_ui
    build_native build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_TEST_BUILD=ON
    build_fuzz
    exec tests/run-all.sh build/test build/fuzz
    ;;
  bench)
    ensure_packages "${build_packages[@]}" "${test_packages[@]}"
    ensure_npm ui tests
    build_ui
    build_native build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMAR_TEST_BUILD=ON
    build_native build/release -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TEST_BUILD=OFF
    exec bench/run-all.sh "$@"
    ;;
  package)
    ensure_packages "${build_packages[@]}" "${package_packages[@]}"
    ensure_npm ui
    build_ui
    build_native build/release -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TEST_BUILD=OFF
    exec packaging/make-packages.sh build/release
    ;;
  *)
    sed -n '2,8p' "$0" >&2
    exit 2
    ;;
esac
