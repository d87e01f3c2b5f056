# Shared by the package tests: sourced, not run.

fail() { echo "FAIL: $*" >&2; exit 1; }

# The project's version, and the file name CPack gives a package of it.
project_version() { sed -n 's/^project(PVelmar VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt"; }
deb_file() { echo "$1/${2}_${3}_$(dpkg --print-architecture).deb"; }   # BUILD PACKAGE VERSION

# lintian must find neither an error nor a warning.
lintian_clean() {
  local tags
  tags=$(lintian "$1" 2>&1 | grep -v 'running with root privileges' || true)
  [ -z "$tags" ] || echo "$tags"
  if grep -qE '^[EW]: ' <<<"$tags"; then fail "lintian reports errors or warnings for $1"; fi
}

# A manual page made by help2man from PROGRAM --help: its NAME line, every option the program
# lists, and each way of running in the synopsis, none of it spilled into the description.
#   manual_page_matches_help PAGE.gz COMMAND PROGRAM
manual_page_matches_help() {
  local man=$1 command=$2 bin=$3 page help option ways synopsis spilled
  page=$(gzip -dc "$man") || fail "no readable manual page $man"
  help=$("$bin" --help) || fail "$bin --help failed"
  grep -q "^$command \\\\- " <<<"$page" || fail "$man has no NAME line for $command"
  # roff writes a hyphen as \- in running text; the synopsis keeps --help's own.
  local plain=${page//\\-/-}
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$plain" || fail "$man lacks $option"
  done
  # The synopsis is what follows .SH SYNOPSIS up to the next section; help2man starts each way
  # of running there with the command in bold.
  ways=$(grep -cE '^(Usage:|[[:space:]]+or:)' <<<"$help" || true)
  ((ways > 0)) || fail "$bin --help names no usage"
  synopsis=$(awk '/^\.SH /{s=($2=="SYNOPSIS")} s' <<<"$page")
  [ "$(grep -c "^\\.B $command\$" <<<"$synopsis")" = "$ways" ] ||
    fail "$man's synopsis does not hold the $ways ways of running that --help lists: $synopsis"
  spilled=$(awk '/^\.SH /{s=($2=="DESCRIPTION")} s' <<<"$page" | grep -E '^[[:space:]]*(\[|or:|\\fB'"$command"'\\fR)' || true)
  [ -z "$spilled" ] || fail "$man's description holds part of the usage: $spilled"
  # Rendered as man shows it, with the sections in their order.
  if command -v man >/dev/null 2>&1; then
    local shown
    shown=$(MANWIDTH=100 man -l "$man" 2>/dev/null | col -b) || fail "man -l cannot show $man"
    grep -n -E '^(NAME|SYNOPSIS|DESCRIPTION)$' <<<"$shown" | cut -d: -f2 | tr '\n' ' ' |
      grep -qx 'NAME SYNOPSIS DESCRIPTION ' || fail "$man does not show NAME, SYNOPSIS and DESCRIPTION in order"
  fi
}
