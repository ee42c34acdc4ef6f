echo hello from guest; ls /dev/ttyUSB*; cat /sys/class/tty/ttyUSB0/device/latency_timer; uname -a; echo x > $1/x
