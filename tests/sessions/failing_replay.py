#!/usr/bin/env python3
"""Replays an example session made to fail (a copy repeated onto a name that
now exists) and reads the JUnit report back with a JUnit parser: the failing
step's test case carries the component calls it made, the component's own
reason included, and the terminal shows them under that step.

    failing_replay.py QUILLON COMPONENT MAKE_DEMO_IPOD SESSION
"""
import json
import os
import subprocess
import sys
import tempfile

import junitparser


def main():
    quillon, component, make_ipod, example = sys.argv[1:5]
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory(prefix="quillon-failing-") as work:
        subprocess.run([os.path.join(here, "../../scripts/make-demo.sh"), work + "/demo", make_ipod],
                       check=True, stdout=subprocess.DEVNULL)
        os.makedirs(work + "/out")
        os.makedirs(work + "/state")
        open(work + "/mountinfo", "w").close()
        with open(example) as f:
            lines = [json.loads(line) for line in f if line.strip()]
        header, steps = lines[0], lines[1:]
        # Up to and with the first copy to the device, then that copy again.
        copy = next(i for i, s in enumerate(steps) if s["action"].get("click") == 1024)
        again = dict(steps[copy], step=steps[copy]["step"] + 1)
        session = work + "/failing.jsonl"
        with open(session, "w") as f:
            for line in [header] + steps[:copy + 1] + [again]:
                f.write(json.dumps(line) + "\n")
        env = dict(os.environ, XDG_STATE_HOME=work + "/state", TESSARO_MOUNTINFO=work + "/mountinfo",
                   DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/quillon-no-bus",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/quillon-no-bus")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        report = work + "/report.xml"
        trace = work + "/calls.txt"
        replay = [quillon, "--replay", session, "--component", component,
                  "--set", "DEMO=" + work + "/demo", "--set", "OUT=" + work + "/out"]
        run = subprocess.run(replay + ["--junit", report, "--trace", trace], env=env,
                             capture_output=True, text=True, timeout=240)
        problems = []
        if run.returncode != 1:
            problems.append("the replay should fail with 1, it gave %d" % run.returncode)
        with open(trace) as f:
            traced = f.read().splitlines()
        if not traced or "CoCreateInstance(clsid=MobileDevice" not in traced[0]:
            problems.append("--trace wrote no trace from the start: %r" % traced[:2])

        xml = junitparser.JUnitXml.fromfile(report)
        cases = [case for suite in xml for case in suite]
        failing = [case for case in cases if not case.is_passed]
        if len(failing) != 1:
            problems.append("expected one failing step, got %d" % len(failing))
        else:
            case = failing[0]
            out = case.system_out or ""
            for text in ('TransferFile(source="', "direction=1", "wait for TransferFile: ",
                         'result 83 "This file already exists."', 'reason "File exists: /',
                         "[FAILED]"):
                if text not in out:
                    problems.append("the failing step's system-out lacks %r:\n%s" % (text, out))
            if any("\n" in line or not line.startswith("+") for line in out.splitlines()):
                problems.append("a system-out line is not a trace line:\n" + out)
            missing = [line for line in out.splitlines() if line not in traced]
            if missing:
                problems.append("the trace file lacks lines of the report: %r" % missing[:3])
        passed_copy = [c for c in cases if c.is_passed and "Copy file to device" in c.name]
        if not passed_copy or "result 0" not in (passed_copy[0].system_out or ""):
            problems.append("the passing copy's test case does not carry its calls")

        terminal = run.stdout
        under = terminal.split("component calls of the step:", 1)
        if len(under) != 2 or 'result 83 "This file already exists."' not in under[1]:
            problems.append("the terminal does not show the calls under the failing step:\n" +
                            terminal)
        # To standard error, and a file that cannot be written is refused.
        again = subprocess.run(replay + ["--trace", "-"], env=env, capture_output=True, text=True,
                               timeout=240)
        if 'reason "File exists: /' not in again.stderr:
            problems.append("--trace - wrote no trace to standard error:\n" + again.stderr[-2000:])
        refused = subprocess.run(replay + ["--trace", work + "/no/such/folder/calls.txt"],
                                 env=env, capture_output=True, text=True, timeout=60)
        if refused.returncode != 2 or "cannot write the trace: No such file or directory" \
                not in refused.stderr:
            problems.append("an unwritable trace was not refused: %d %s" %
                            (refused.returncode, refused.stderr))
        if problems:
            print("\n".join(problems))
            return 1
        print("the failing step's calls are in its test case and under it on the terminal")
        return 0


if __name__ == "__main__":
    sys.exit(main())
