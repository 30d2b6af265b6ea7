// The daemon hosting a machine: sockets, ctl, logs, steering, robustness.
