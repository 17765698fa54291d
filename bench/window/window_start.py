#!/usr/bin/env python3
"""Whole-process start of the Harvane window up to its first painted rows.

Starts `Harvane bank.fsb` on the offscreen platform with "Only Allow One Instance" on, and asks
the single-instance socket, as a second start would, until the window answers. It answers from
its event loop, which runs once the window with the bank's rows has been shown and painted, so
the time to the first answer is the start-up to first painted rows.

Usage: bench/window/window_start.py <Harvane or its build folder> [<another Harvane> ...]   (RUNS=n, default 15;
BANKGEN=path of shell_bench_bankgen when it does not stand beside the first program)
Each program is copied into a scratch folder of its own (with harvane-window.so when it stands
beside it); the runs of the programs alternate, and the median of each is reported.
"""
import os, shutil, socket, statistics, struct, subprocess, sys, tempfile, time

RUNS = int(os.environ.get("RUNS", "15"))


def start_to_answer(folder, bank, runtime):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime, TMPDIR=runtime)
    path = os.path.join(runtime, "Kovrin_Harvane_Mutex-%d" % os.getuid())
    began = time.perf_counter()
    process = subprocess.Popen([os.path.join(folder, "Harvane"), bank], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while True:
            if process.poll() is not None:
                raise RuntimeError("Harvane ended before it answered")
            try:
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                    s.connect(path)
                    s.sendall(struct.pack("<I", 0))
                    if s.recv(1):
                        return time.perf_counter() - began
            except OSError:
                time.sleep(0.0005)
    finally:
        process.terminate()
        process.wait()


def main():
    # A build folder stands for the Harvane it built.
    programs = [os.path.join(p, "bin", "Harvane") if os.path.isdir(p) else p
                for p in sys.argv[1:]]
    if not programs:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as scratch:
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        bank = os.path.join(scratch, "bank.fsb")
        # 200 small PCM samples, from the console benchmark's bank generator beside the program.
        generator = os.environ.get("BANKGEN") or os.path.join(
            os.path.dirname(programs[0]), "shell_bench_bankgen")
        subprocess.run([generator, bank, "200", "0", str(200 * 4096)], check=True)
        folders = []
        for n, program in enumerate(programs):
            folder = os.path.join(scratch, "p%d" % n)
            os.mkdir(folder)
            shutil.copy(program, os.path.join(folder, "Harvane"))
            module = os.path.join(os.path.dirname(program), "harvane-window.so")
            if os.path.exists(module):
                shutil.copy(module, folder)
            with open(os.path.join(folder, "Harvane.ini"), "w") as ini:
                ini.write("[General]\nAllowOneInstanceOnly=1\n")
            folders.append(folder)
        times = [[] for _ in programs]
        for _ in range(RUNS):
            for n, folder in enumerate(folders):
                times[n].append(start_to_answer(folder, bank, runtime))
        for program, t in zip(programs, times):
            print("%-60s median %6.1f ms  (min %6.1f, max %6.1f, %d runs)" % (
                program, statistics.median(t) * 1000, min(t) * 1000, max(t) * 1000, len(t)))


if __name__ == "__main__":
    main()
