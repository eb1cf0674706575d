# hv-sandbox.service is installed, never enabled or started here: systemd only learns of it, or of
# its new version.
# The unit's group, from the sysusers.d file; without systemd-sysusers, made by hand.
if command -v systemd-sysusers >/dev/null 2>&1; then
  systemd-sysusers hv-sandbox.conf || :
elif ! getent group halvane >/dev/null; then
  groupadd -r halvane || :
fi
if [ -d /run/systemd/system ]; then
  systemctl --system daemon-reload >/dev/null 2>&1 || :
fi
