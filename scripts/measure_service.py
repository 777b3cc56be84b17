#!/usr/bin/env python3
"""The service's figures of docs/service.md, in one run against simulated
scales on loopback: the latency of GET /api/v1/scales for N scales (the
first call probing every scale, then answers from fresh probes), a sync of
N scales started through the API against the same sync by the program (each
on its own N empty simulated scales), and the service's memory.

usage: measure_service.py BUILD_DIR [N]   (default N 1000)"""
import json, os, statistics, subprocess, sys, tempfile, time, urllib.request

build, count = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1000
tool = os.path.join(build, "tools", "scalelink")
work = tempfile.mkdtemp(prefix="scalelink_measure_")
portA, portB, listen = 21000, 23000, 18080
procs = []


def start(args, **kw):
    p = subprocess.Popen([tool] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    procs.append(p)
    return p


def fleet(path, first):
    with open(path, "w") as f:
        for i in range(count):
            f.write(f"scale-{i + 1} n:127.0.0.1:{first + i} all\n")


def plu_lines(n):
    return [f"{k},2000001000017,101,12.50,0,0,1,20,10,0.250,1,0,1,Item {k},Generated,11.90,0,1,1,2,0,7,0,0"
            for k in range(1, n + 1)]


def api(method, path, body=None, ctype=None):
    req = urllib.request.Request(f"http://127.0.0.1:{listen}{path}", data=body, method=method,
                                 headers={"Authorization": "Bearer " + token, **({"Content-Type": ctype} if ctype else {})})
    with urllib.request.urlopen(req, timeout=600) as r:
        return json.loads(r.read())


def rss(pid):
    fields = dict(l.split(":", 1) for l in open(f"/proc/{pid}/status"))
    return fields["VmRSS"].strip(), fields["VmHWM"].strip()


try:
    start(["sim", "--scales", str(count), "--port", str(portA)])
    start(["sim", "--scales", str(count), "--port", str(portB)])
    fleet(os.path.join(work, "a.txt"), portA)
    fleet(os.path.join(work, "b.txt"), portB)
    token = "measure-token-0123456789abcdef"
    tokens = os.path.join(work, "tokens")
    with open(tokens, "w") as f:
        f.write(f"write {token}\n")
    os.chmod(tokens, 0o600)
    lines = plu_lines(50)
    with open(os.path.join(work, "plu.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    # The same records as CSV with the push form's field names, as pull prints them.
    with open(os.path.join(work, "plu.csv"), "w") as f:
        subprocess.run([tool, "convert", "PLU", os.path.join(work, "plu.txt"), "--to", "csv"], stdout=f, check=False)
    csv = open(os.path.join(work, "plu.csv"), "rb").read()
    time.sleep(1)
    serve = start(["serve", "--listen", f"127.0.0.1:{listen}", "--fleet", os.path.join(work, "a.txt"),
                   "--tokens", tokens, "--state", os.path.join(work, "serve-state.db"),
                   "--db", os.path.join(work, "sales.db"), "--jobs", "64", "--status-age", "300"])
    for _ in range(100):
        try:
            api("GET", "/api/v1/openapi.json")
            break
        except Exception:
            time.sleep(0.1)
    idle = rss(serve.pid)
    t = time.monotonic(); j = api("GET", "/api/v1/scales"); cold = time.monotonic() - t
    assert len(j["scales"]) == count and all(s["reachable"] for s in j["scales"])
    warm = []
    for _ in range(20):
        t = time.monotonic(); api("GET", "/api/v1/scales"); warm.append(time.monotonic() - t)
    after_status = rss(serve.pid)

    t = time.monotonic()
    ref = api("POST", "/api/v1/sync/PLU", csv, "text/csv")
    while True:
        job = api("GET", "/api/v1/jobs/" + ref["id"])
        if job["finished_at"]:
            break
        time.sleep(0.05)
    via_api = time.monotonic() - t
    assert job["state"] == "done" and job["succeeded"] == count, job["state"]
    after_sync = rss(serve.pid)

    t = time.monotonic()
    r = subprocess.run([tool, "sync", "PLU", os.path.join(work, "plu.txt"), "--fleet", os.path.join(work, "b.txt"),
                        "--state", os.path.join(work, "tool-state.db"), "--jobs", "64", "--no-progress"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    via_tool = time.monotonic() - t
    assert r.returncode == 0, r.stderr[-500:]
    print(f"scales: {count}")
    print(f"GET /api/v1/scales, first (probes every scale): {cold * 1000:.0f} ms")
    print(f"GET /api/v1/scales, fresh probes: median {statistics.median(warm) * 1000:.1f} ms, "
          f"max {max(warm) * 1000:.1f} ms (20 calls)")
    print(f"sync of 50 PLU records: through the API {via_api:.2f} s, by the program {via_tool:.2f} s, "
          f"ratio {via_api / via_tool:.2f}")
    print(f"service memory (VmRSS, VmHWM): idle {idle}, after status {after_status}, after the sync {after_sync}")
finally:
    for p in procs:
        p.terminate()
    for p in procs:
        p.wait(timeout=30)
