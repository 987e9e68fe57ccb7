# Sourced by scripts/demo and scripts/screenshots: starts the demo tenant and waits until it
# serves its port.
#
#   start_demo_tenant OUT PROGRAM ARGS...
#
# starts PROGRAM ARGS... with its output read through a pipe of the caller's own until the tenant
# says that it serves the port, so that whatever else answers on the port (another program,
# another demo) is never taken for it. What it printed until then is shown; what it prints later
# goes to OUT (a file, or /dev/stdout). Sets demo_pid and demo_token (the demo account's token of
# this start). Returns 1, with the tenant's own words on standard error, when it did not start.
start_demo_tenant() {
  local out="$1"
  shift
  local pipe_dir line ready=""
  local said=()
  pipe_dir="$(mktemp -d)"
  mkfifo "$pipe_dir/out"
  "$@" >"$pipe_dir/out" &
  demo_pid=$!
  exec 3<"$pipe_dir/out"
  rm -rf "$pipe_dir"
  demo_token=""
  while IFS= read -r -t 60 line <&3; do
    case "$line" in
      "demo token: "*) demo_token="${line#demo token: }" ;;
      "demo tenant on "*) ready=1; said+=("$line"); break ;;
      *) said+=("$line") ;;
    esac
  done
  if [ -z "$ready" ] || [ -z "$demo_token" ]; then
    exec 3<&-
    return 1
  fi
  printf '%s\n' "${said[@]}"
  cat <&3 >>"$out" &
  exec 3<&-
}
