# Sourced by the service's browser tests: epd_serve ($serve) started on the simulated panel in the
# background in $work (made here, removed on exit with the service), its address in $url.
work=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then kill -KILL "$service_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# start_serve: the service on a free port; fails with its standard error when it does not listen.
start_serve() {
  : >"$work/serve.out"
  EPD_SIM_SPEED=fast EPD_SIM_OUT="$work/sim" "$serve" --port 0 >"$work/serve.out" \
    2>"$work/serve.err" &
  service_pid=$!
  url=
  for _ in $(seq 100); do
    url=$(sed -n 's/^epd_serve: listening on \(http[^ ]*\)$/\1/p' "$work/serve.out")
    [ -n "$url" ] && break
    sleep 0.1
  done
  [ -n "$url" ] || { echo "epd_serve did not listen"; cat "$work/serve.err"; exit 1; }
}
