"""scalelink.aio against simulated scales: many at once, the event loop free
while they work, and cancellation that stops the library's call."""

import asyncio
import time

import pytest

import scalelink
import scalelink.aio

SCALES = 20


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 120))


def test_many_scales_at_once_leave_the_loop_free(start_sim):
    # Every reply takes 50 ms: one scale after another would take the sum.
    sim = start_sim("--scales", str(SCALES), "--delay", "50", "--scale-type", "7")
    ports = [sim.port + i for i in range(SCALES)]

    async def walk(port):
        async with scalelink.aio.Scale("127.0.0.1", port, timeout=5000) as scale:
            assert await scale.probe() == 7
            tares = ["%d,%d" % (k, port % 1000 + k) for k in range(1, 6)]
            assert await scale.push("Tare", tares) == 5
            lines = await scale.pull_lines("Tare", 1, 5)
            report = await scale.report("Day-Time Report", 1, 3)
            return lines == tares, len(report)

    async def main():
        ticks = 0

        async def tick():
            nonlocal ticks
            while True:
                await asyncio.sleep(0.01)
                ticks += 1

        ticker = asyncio.create_task(tick())
        started = time.monotonic()
        results = await asyncio.gather(*(walk(p) for p in ports))
        took = time.monotonic() - started
        ticker.cancel()
        return results, took, ticks

    results, took, ticks = run(main())
    assert all(same for same, _ in results) and all(rows > 0 for _, rows in results)
    # One scale alone: its exchanges (probe, 1 write, 5 reads and more, the
    # report's requests) at 50 ms each; twenty side by side take little more.
    async def one():
        started = time.monotonic()
        await walk(ports[0])
        return time.monotonic() - started

    alone = run(one())
    assert took < SCALES * alone / 4, (took, alone)
    assert ticks > took / 0.01 / 4, (ticks, took)  # the loop went on meanwhile


def test_cancelling_the_task_stops_the_call(start_sim):
    sim = start_sim("--delay", "20")

    async def main():
        async with scalelink.aio.Scale("127.0.0.1", sim.port) as scale:
            await scale.push("Tare", ["%d,%d" % (k, k) for k in range(1, 201)])
            # A Tare is one read each: the whole pull takes 200 * 20 ms.
            seen = []
            scale.sync.on_progress = lambda done, total: seen.append(done)
            pulling = asyncio.create_task(scale.pull_lines("Tare"))
            await asyncio.sleep(0.3)
            started = time.monotonic()
            pulling.cancel()
            with pytest.raises(asyncio.CancelledError):
                await pulling
            stopped_after = time.monotonic() - started
            read = max(seen)
            scale.sync.on_progress = None
            # The library has returned: the next call runs in full.
            whole = await scale.pull_lines("Tare", 1, 5)

            # A call still waiting for its turn never runs; the one before it
            # is not stopped.
            first = asyncio.create_task(scale.pull_lines("Tare", 1, 20))
            second = asyncio.create_task(scale.delete_all("Tare"))
            await asyncio.sleep(0.05)
            second.cancel()
            with pytest.raises(asyncio.CancelledError):
                await second
            return read, stopped_after, whole, await first, await scale.pull_lines("Tare", 1, 3)

    read, stopped_after, whole, first, left = run(main())
    assert 0 < read < 100 and stopped_after < 1.0, (read, stopped_after)
    assert whole == ["%d,%d" % (k, k) for k in range(1, 6)]
    assert len(first) == 20 and left == ["1,1", "2,2", "3,3"]


def test_failures_and_iterated_pulls(sim, peer_scale):
    async def main():
        async with scalelink.aio.Scale("127.0.0.1", sim.port) as scale:
            await scale.push("Tare", ["%d,%d" % (k, k) for k in range(1, 101)])
            whole = await scale.pull("Tare")
            iterated = [t async for t in scale.iter_pull("Tare", batch=7)]
            early = []
            records = scale.iter_pull("Tare", batch=7)
            try:
                async for t in records:
                    early.append(t["tare_number"])
                    if len(early) == 10:
                        break
            finally:
                await records.aclose()  # ends the pull now, not when collected
            with pytest.raises(scalelink.BadInputError):
                await scale.pull("Tare", 5, 4)
            after = await scale.pull_lines("Tare", 1, 2)
        silent = peer_scale("silent")
        async with scalelink.aio.Scale("127.0.0.1", silent.port, timeout=300) as scale:
            await scale.probe()
            with pytest.raises(scalelink.NoReplyError) as e:
                await scale.pull("Tare")
        return whole, iterated, early, after, e.value.code

    whole, iterated, early, after, code = run(main())
    assert iterated == whole and len(whole) == 100
    assert early == list(range(1, 11)) and after == ["1,1", "2,2"] and code == -100
