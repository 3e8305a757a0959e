# The demo lock, sourced by the scripts that make it (run.sh, debian/tests): its name in the
# ports directory, hardware identifier, enterprise code and category, and the demo settings
# that hold its access words and the update server.
DEMO_LOCK_NAME=demo
DEMO_LOCK_ID=3F5A0C17
DEMO_LOCK_CODE=ENT-2026-0815
DEMO_LOCK_CATEGORY=生产企业
DEMO_SETTINGS=demo/UPSoftdog.ini
