# On removal (not on upgrade), a sandbox left running would go on serving from a program that is
# gone.
if [ "$1" -eq 0 ] && [ -d /run/systemd/system ]; then
  systemctl stop hv-sandbox.service >/dev/null 2>&1 || :
fi
