# Sourced by the scripts: makes sure Debian packages are installed.
#
#   ensure_packages cmake g++ povray povray-includes
#
# As root with apt-get at hand it installs what is missing (without the
# recommended packages, so every package a script needs is named here);
# otherwise it names the missing packages and returns 1.

package_installed() {
  # dpkg -s also succeeds for a package removed with its configuration left.
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

ensure_packages() {
  local missing=() package
  for package in "$@"; do
    package_installed "$package" || missing+=("$package")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing ${missing[*]} ..." >&2
    export DEBIAN_FRONTEND=noninteractive
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >&2 ||
      { echo "apt-get failed; install these Debian packages: ${missing[*]}" >&2; return 1; }
  else
    echo "Please install these Debian packages first: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
