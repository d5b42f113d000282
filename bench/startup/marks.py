#!/usr/bin/env python3
# Where vintrel's time to the window goes: starts PROGRAM in FOLDER N times
# (offscreen, marks on) and prints the median time between its start-up
# marks, in ms. The box emulator must be running if the folder's config.ini
# points at one.   marks.py PROGRAM FOLDER [N]
import subprocess, time, os, sys, statistics, collections, tempfile, shutil
prog, cwd = sys.argv[1], sys.argv[2]
n = int(sys.argv[3]) if len(sys.argv) > 3 else 10
env = dict(os.environ, QT_QPA_PLATFORM='offscreen', VINTREL_STARTUP_PROBE='1', VINTREL_STARTUP_MARKS='1')
# A cache folder of its own (private, as mkdtemp makes it): the lock and
# socket that each killed start leaves go with it.
runtime = tempfile.mkdtemp(prefix='vintrel-marks-')
env['XDG_CACHE_HOME'] = runtime
acc = collections.OrderedDict()
for i in range(n):
    env['VINTREL_INSTANCE_KEY'] = 'k%d-%d' % (os.getpid(), i)
    t0 = time.monotonic() * 1000
    p = subprocess.Popen([prog], cwd=cwd, env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    prev = t0
    while True:
        l = p.stderr.readline()
        if not l: break
        if l.startswith(b'MARK'):
            _, t, w = l.decode().split()
            t = float(t); acc.setdefault(w, []).append(t - prev); prev = t
        if b'window shown' in l: break
    acc.setdefault('TOTAL', []).append(prev - t0)
    p.kill(); p.wait()
shutil.rmtree(runtime, ignore_errors=True)
for k, v in acc.items(): print('%-12s %6.1f' % (k, statistics.median(v)))
