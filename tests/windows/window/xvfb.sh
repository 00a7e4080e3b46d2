# Sourced: start_xvfb starts an X server of its own (Xvfb) on a display
# number it finds free, and exports it as PIC2BMP_TEST_DISPLAY; stop_xvfb
# stops it. Xvfb picks the number itself (-displayfd) and says it once it
# accepts connections, so there is no race for a number and no polling.
start_xvfb() {
  local number_file
  number_file=$(mktemp "${TMPDIR:-/tmp}/pic2bmp-xvfb.XXXXXX")
  # Its standard streams go to /dev/null: ctest waits for every process that
  # holds its output open.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" </dev/null >/dev/null 2>&1 &
  pic2bmp_xvfb_pid=$!
  local waited=0
  until [[ -s $number_file ]]; do
    if ! kill -0 "$pic2bmp_xvfb_pid" 2>/dev/null || ((waited++ > 100)); then
      echo "xvfb: Xvfb did not start" >&2
      rm -f "$number_file"
      return 1
    fi
    sleep 0.1
  done
  PIC2BMP_TEST_DISPLAY=:$(head -n1 "$number_file")
  export PIC2BMP_TEST_DISPLAY
  rm -f "$number_file"
}

stop_xvfb() {
  if [[ -n ${pic2bmp_xvfb_pid:-} ]]; then
    kill "$pic2bmp_xvfb_pid" 2>/dev/null || true
    wait "$pic2bmp_xvfb_pid" 2>/dev/null || true
    pic2bmp_xvfb_pid=
  fi
}
