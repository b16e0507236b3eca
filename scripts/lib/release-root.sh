# Clean Debian roots, one per release, for building and testing on a release
# other than the machine's own (sourced by scripts/test-release,
# scripts/package and scripts/test-package; needs root).
#
# Kept under $TOVRELUNKA_ROOT_CACHE (default /var/cache/tovrelunka-rizi),
# outside any work tree, so every clone and CI run on the machine shares them:
#   SUITE/base.tar     a minimal root made by debootstrap (made once)
#   SUITE/dev/         base.tar plus what `scripts/setup --with-package
#                      --without-windows` installs; brought up to date when
#                      scripts/setup changes (SUITE/dev.stamp holds its hash)
#   SUITE/archives/    apt's downloads, shared by every root of the release
#   SUITE/ccache/      the compiler cache of builds inside the root
# Commands run in a copy-on-write view of dev/ (overlayfs), thrown away
# afterwards: every run starts from the same clean root.

root_cache="${TOVRELUNKA_ROOT_CACHE:-/var/cache/tovrelunka-rizi}"

# The release this machine runs (bookworm, trixie, ...).
host_suite() { . /etc/os-release && printf '%s\n' "$VERSION_CODENAME"; }

# Debian's version number of a release, for package names (+deb12, +deb13).
suite_number() {
  case "$1" in
    bookworm) echo 12 ;;
    trixie) echo 13 ;;
    *) echo "unknown Debian release '$1' (bookworm or trixie)" >&2; return 1 ;;
  esac
}

# The Debian registry this machine's apt uses (its first "deb" source).
debian_mirror() {
  local uri
  uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -n1)
  [ -n "$uri" ] || uri=$(grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}' | grep -v security | head -n1)
  [ -n "$uri" ] || { echo "no Debian registry in this machine's apt sources" >&2; return 1; }
  printf '%s\n' "$uri"
}

# Writes the release's apt sources (the release, its updates and security
# updates) into the root at $2, in place of debootstrap's single line.
write_sources() {
  local suite=$1 target=$2 mirror security
  mirror=$(debian_mirror)
  security=${mirror%/debian}/debian-security
  rm -f "$target/etc/apt/sources.list"
  cat >"$target/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

# Makes SUITE/base.tar once: a minimal root with the release's sources.
release_base() {
  local suite=$1 dir="$root_cache/$1"
  [ -f "$dir/base.tar" ] && return 0
  mkdir -p "$dir"
  echo "making a minimal $suite root with debootstrap" >&2
  rm -rf "$dir/base.new"
  debootstrap --variant=minbase "$suite" "$dir/base.new" "$(debian_mirror)" >"$dir/debootstrap.log" 2>&1 ||
    { tail -n 30 "$dir/debootstrap.log" >&2; return 1; }
  rm -f "$dir/base.new/var/cache/apt/archives"/*.deb
  write_sources "$suite" "$dir/base.new"
  tar -C "$dir/base.new" -cf "$dir/base.tar.new" .
  mv "$dir/base.tar.new" "$dir/base.tar"
  rm -rf "$dir/base.new"
}

# Unpacks SUITE/base.tar into the folder $2 (emptied first).
fresh_base() {
  local suite=$1 target=$2
  release_base "$suite"
  rm -rf "$target"
  mkdir -p "$target"
  tar -C "$target" -xf "$root_cache/$suite/base.tar"
  write_sources "$suite" "$target"
  cp /etc/resolv.conf "$target/etc/resolv.conf"
}

# Runs a command chrooted into the root at $1, in a private mount namespace
# with /proc, /dev, /sys and the release's download cache mounted.
in_plain_root() {
  local target=$1 suite=$2
  shift 2
  mkdir -p "$root_cache/$suite/archives/partial"
  unshare -m --propagation private -- env ARCHIVES="$root_cache/$suite/archives" sh -c '
    t=$1; shift
    mount -t proc proc "$t/proc"
    mount --rbind /dev "$t/dev"
    mount --rbind /sys "$t/sys"
    mount --bind "$ARCHIVES" "$t/var/cache/apt/archives"
    exec chroot "$t" "$@"' in-root "$target" "$@"
}

# Makes SUITE/dev/ when it is missing, and brings it up to date when
# scripts/setup has changed since (only what is missing gets installed; a
# package dropped from the list stays until the cache folder is removed).
release_dev_root() {
  local suite=$1 source=$2 dir="$root_cache/$1" stamp
  stamp=$(sha256sum "$source/scripts/setup" | cut -d' ' -f1)
  if [ -f "$dir/dev.stamp" ] && [ "$(cat "$dir/dev.stamp")" = "$stamp" ]; then
    return 0
  fi
  if [ ! -f "$dir/dev.stamp" ]; then
    echo "making the $suite root for builds and tests" >&2
    fresh_base "$suite" "$dir/dev"
  fi
  echo "installing the build and test packages into the $suite root" >&2
  rm -f "$dir/dev.stamp"
  cp "$source/scripts/setup" "$dir/dev/tmp/setup"
  in_plain_root "$dir/dev" "$suite" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    /tmp/setup --with-package --without-windows >"$dir/dev.log" 2>&1 ||
    { tail -n 30 "$dir/dev.log" >&2; return 1; }
  rm -f "$dir/dev/tmp/setup"
  echo "$stamp" >"$dir/dev.stamp"
}

# Runs a command (through bash -c) as root in a throw-away view of
# SUITE/dev/, with the source tree $2 at the same path as outside (builds
# write under it), the release's download and compiler caches, and the
# machine's name servers. The environment is cleared but for the names in
# $RELEASE_ENV (space-separated); the Windows parts are left to the
# machine's own suite (TOVRELUNKA_SKIP_WINDOWS=1).
in_release_root() {
  local suite=$1 source=$2 command=$3 dir="$root_cache/$1" run passed=()
  release_dev_root "$suite" "$source"
  run=$(mktemp -d "$dir/run.XXXXXX")
  mkdir -p "$run/upper" "$run/work" "$run/root" "$dir/ccache" "$dir/archives/partial"
  for name in ${RELEASE_ENV:-}; do
    [ -n "${!name+set}" ] && passed+=("$name=${!name}")
  done
  local status=0
  unshare -m --propagation private -- env DIR="$dir" RUN="$run" SOURCE="$source" bash -c '
    set -e
    t=$RUN/root
    mount -t overlay overlay -o "lowerdir=$DIR/dev,upperdir=$RUN/upper,workdir=$RUN/work" "$t"
    mount -t proc proc "$t/proc"
    mount --rbind /dev "$t/dev"
    mount --rbind /sys "$t/sys"
    mount -t tmpfs tmpfs "$t/tmp"
    mount --bind "$DIR/archives" "$t/var/cache/apt/archives"
    mkdir -p "$t/var/cache/ccache" "$t$SOURCE"
    mount --bind "$DIR/ccache" "$t/var/cache/ccache"
    mount --bind "$SOURCE" "$t$SOURCE"
    cp /etc/resolv.conf "$t/etc/resolv.conf"
    exec chroot "$t" "$@"' in-release-root \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    TOVRELUNKA_SKIP_WINDOWS=1 CCACHE_DIR=/var/cache/ccache CCACHE_BASEDIR="$source" "${passed[@]}" \
    bash -c "cd '$source' && $command" || status=$?
  rm -rf "$run"
  return "$status"
}
