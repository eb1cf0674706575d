# systemd forgets the unit that went with the package, or learns its new version.
if [ -d /run/systemd/system ]; then
  systemctl --system daemon-reload >/dev/null 2>&1 || :
fi
