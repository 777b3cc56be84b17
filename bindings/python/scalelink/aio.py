"""asyncio: a Scale whose calls run off the event loop.

::

    import asyncio
    import scalelink.aio

    async def main():
        async with scalelink.aio.Scale("127.0.0.1", 5555) as scale:
            await scale.push("PLU", [{"plu_number": 1, "name1": "Apples", "unit_price": "2.49"}])
            print(await scale.pull("PLU", 1, 1))

    asyncio.run(main())

Each call runs the library's blocking work on a thread of the Scale's own (one
per Scale, so its calls run in the order they were made and many Scales run
side by side), and the event loop goes on meanwhile. Cancelling the task that
awaits a call stops it: a call still waiting for its turn never runs, and a
running one is stopped after its current exchange (Scale.stop(), which calls
scalelink_cancel); the task sees asyncio.CancelledError once the library has
returned, so the Scale is free for the next call. Callbacks (on_progress, a
trace callable) run on the Scale's thread, not on the event loop.
"""

from __future__ import annotations

import asyncio
import concurrent.futures
import functools
import threading
from typing import Any, AsyncIterator, Callable, List, Optional, TypeVar, Union

from . import scale as _scale
from .errors import CancelledError as _LibraryCancelled

T = TypeVar("T")


class _Call:
    """A call handed to the Scale's thread: whether it started, and the
    stop that reaches it only while it runs."""

    __slots__ = ("function", "forget", "lock", "state", "stopped")

    def __init__(self, function: Callable[[], Any], forget: Callable[[], None]):
        self.function = function
        self.forget = forget
        self.lock = threading.Lock()
        self.state = "waiting"  # then "running", "done" or "dropped"
        self.stopped = False

    def __call__(self) -> Any:
        with self.lock:
            if self.state == "dropped":
                raise concurrent.futures.CancelledError()
            self.state = "running"
        try:
            return self.function()
        finally:
            with self.lock:
                self.state = "done"
            if self.stopped:
                # A stop that came as the call ended would stop the next one.
                self.forget()

    def cancel(self, stop: Callable[[], None]) -> bool:
        """Drops the call when it has not started, stops it while it runs
        (never a later call); True when it is still to be waited for."""
        with self.lock:
            if self.state == "waiting":
                self.state = "dropped"
                return False
            if self.state == "running":
                self.stopped = True
                stop()
                return True
            return False


class Scale:
    """A session with one scale for asyncio: the methods of scalelink.Scale
    as coroutines, ``async with`` to open and close it.

    ``Scale(address, port=5555, *, timeout=None, trace=None)`` takes what
    scalelink.Scale takes. ``scale.sync`` is the underlying scalelink.Scale
    (its attributes, such as on_progress and scale_type, are there).
    """

    def __init__(self, address: str, port: int = 5555, **options: Any):
        self.sync = _scale.Scale(address, port, **options)
        self._thread: Optional[concurrent.futures.ThreadPoolExecutor] = None

    def __repr__(self) -> str:
        return "<scalelink.aio.Scale %s:%s %s>" % (self.sync.address, self.sync.port,
                                                    "open" if self.sync._open else "closed")

    async def _run(self, function: Callable[..., T], *args: Any, **kwargs: Any) -> T:
        if self._thread is None:
            self._thread = concurrent.futures.ThreadPoolExecutor(1, thread_name_prefix="scalelink %s:%s" % (
                self.sync.address, self.sync.port))
        call = _Call(functools.partial(function, *args, **kwargs), self.sync._forget_stop)
        future = asyncio.get_running_loop().run_in_executor(self._thread, call)
        try:
            return await asyncio.shield(future)
        except asyncio.CancelledError:
            if call.cancel(self.sync.stop):
                # The library returns after its exchange; the task ends then.
                try:
                    await future
                except (_LibraryCancelled, concurrent.futures.CancelledError, asyncio.CancelledError):
                    pass
                except Exception:  # the call had failed or ended anyway
                    pass
            raise

    # ---- the line ---------------------------------------------------------------

    async def open(self) -> "Scale":
        await self._run(self.sync.open)
        return self

    async def close(self) -> None:
        """Closes the line; a call in progress ends with
        scalelink.CancelledError. The Scale may open again."""
        # Not on the Scale's thread, which a call in progress holds: close
        # ends that call.
        await asyncio.get_running_loop().run_in_executor(None, self.sync.close)
        thread, self._thread = self._thread, None
        if thread is not None:
            thread.shutdown(wait=False)

    async def __aenter__(self) -> "Scale":
        return await self.open()

    async def __aexit__(self, *exc: Any) -> None:
        await self.close()

    def stop(self) -> None:
        """Stops the call in progress after its current exchange (it raises
        scalelink.CancelledError), as scalelink.Scale.stop() does."""
        self.sync.stop()

    async def set_timeouts(self, receive_ms: int = 5000, send_ms: int = 5000, connect_ms: int = 5000) -> None:
        await self._run(self.sync.set_timeouts, receive_ms, send_ms, connect_ms)

    @property
    def timeouts(self):
        return self.sync.timeouts

    # ---- commands ---------------------------------------------------------------

    async def probe(self) -> int:
        return await self._run(self.sync.probe)

    async def push(self, type: Any, records: Any, *, delimiter: str = ",") -> int:
        return await self._run(self.sync.push, type, records, delimiter=delimiter)

    async def push_records(self, type: Any, records: Any) -> int:
        return await self._run(self.sync.push_records, type, records)

    async def pull(self, type: Any, first: Optional[int] = None, last: Optional[int] = None) -> List[dict]:
        return await self._run(self.sync.pull, type, first, last)

    async def pull_lines(self, type: Any, first: Optional[int] = None, last: Optional[int] = None, *,
                         delimiter: str = ",") -> List[str]:
        return await self._run(self.sync.pull_lines, type, first, last, delimiter=delimiter)

    async def pull_records(self, type: Any, first: Optional[int] = None, last: Optional[int] = None) -> List[bytes]:
        return await self._run(self.sync.pull_records, type, first, last)

    async def iter_pull(self, type: Any, first: Optional[int] = None, last: Optional[int] = None, *,
                        batch: int = 256) -> AsyncIterator[dict]:
        """The records of pull() for ``async for``, without holding them all:
        taken from the library in batches of up to ``batch`` records. The
        Scale is the pull's until the iterator is closed: a loop left early
        closes it with ``await records.aclose()`` (else it closes when
        collected), which stops the pull after its current exchange; close()
        and stop() end it too."""
        records = self.sync.iter_pull(type, first, last, ahead=batch)
        take = functools.partial(_batch, records, batch)
        try:
            while True:
                got = await self._run(take)
                for record in got:
                    yield record
                if len(got) < batch:
                    return
        finally:
            await self._run(records.close)

    async def delete(self, type: Any, first: int, last: int) -> int:
        return await self._run(self.sync.delete, type, first, last)

    async def delete_all(self, type: Any) -> None:
        await self._run(self.sync.delete_all, type)

    async def report(self, name: Union[str, int], first: int = 1, last: int = 100, *, selector: int = 0) -> List[dict]:
        return await self._run(self.sync.report, name, first, last, selector=selector)

    async def report_lines(self, name: Union[str, int], first: int = 1, last: int = 100, *,
                           selector: int = 0) -> List[str]:
        return await self._run(self.sync.report_lines, name, first, last, selector=selector)

    async def load(self, path: Any, mode: Optional[int] = None) -> List[str]:
        return await self._run(self.sync.load, path, mode)

    async def load_packets(self, path: Any) -> None:
        await self._run(self.sync.load_packets, path)


def _batch(records, size: int) -> list:
    out = []
    for record in records:
        out.append(record)
        if len(out) == size:
            break
    return out
