#!/bin/sh
# Stands in for pppd under pppoe-server in the discovery test (the kernel has no PPP): keeps the
# session open for a few seconds, then ends, as a pppd that never negotiates would.
exec sleep 5
