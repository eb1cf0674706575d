# hv-sandbox.service is installed, never enabled or started here: systemd only learns of it, or of
# its new version.
if [ -d /run/systemd/system ]; then
  systemctl --system daemon-reload >/dev/null 2>&1 || :
fi
