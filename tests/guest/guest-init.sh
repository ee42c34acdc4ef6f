#!/bin/busybox sh
# The guest's first process: loads the drivers, puts the host's root (read-only, over 9p) under a
# writable tmpfs layer (with a /run of its own: no lock file of the host's counts here), and runs the checks script there. Its arguments come on the kernel command line
# (zel.checks=, zel.args=); its end powers the guest off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
# the modules in dependency order, as the host wrote them (modules.dep)
while read -r m; do
  insmod "/modules/$m" || echo "guest: insmod $m failed"
done < /modules/order
for a in $(cat /proc/cmdline); do
  case "$a" in
    zel.checks=*) checks=${a#zel.checks=} ;;
  esac
done
mkdir -p /host /rw /newroot
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot /host || echo "guest: no host root"
mount -t tmpfs -o size=256m rw /rw
mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work overlay /newroot || echo "guest: no overlay"
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
mount --move /dev /newroot/dev
mount -t tmpfs run /newroot/run
mkdir -p /newroot/run/lock /newroot/out
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out /newroot/out || echo "guest: no out share"
echo "guest: up"
chroot /newroot /bin/sh "$checks" /out
echo "guest: checks ended ($?)"
sync
poweroff -f
