// The .NET binding against simulated scales: the scalelink program's sim
// subcommand on free loopback ports, and a relay of the test's own that can
// stop passing replies on.
// Usage: mono ScaleTests.exe (SCALELINK_PROGRAM names the scalelink program,
// SCALELINK_SOURCE_DIR the source tree with tests/data and samples,
// SCALELINK_C_EXPORTS the number of C exports of the header).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
using Scalelink;

static class ScaleTests
{
    static readonly string Program = Environment.GetEnvironmentVariable("SCALELINK_PROGRAM") ?? "scalelink";
    static readonly string Source = Environment.GetEnvironmentVariable("SCALELINK_SOURCE_DIR") ?? ".";

    static readonly string[] Plus =
    {
        "1,2000001000017,101,12.50,0,0,1,10,20,0.250,1,0,1,苹果 富士,Fuji apples,11.90,0,1,1,2,0,7,0,0",
        "2,2000002000014,101,8.80,0,0,1,11,21,0.000,0,1,0,Bananas,Imported,7.99,0,0,0,0,0,3,-5,-1",
        "7,6901234567892,205,3.20,2,12,0,0,0,1.000,2,0,0,Milk,Whole milk,2.95,1,3,4,5,7,30,0,12",
    };

    // The scalelink program's simulated scale; with --verbose it prints a
    // line per request answered, which Requests collects.
    sealed class Simulator : IDisposable
    {
        readonly Process process;
        readonly List<string> requests = new List<string>();
        public readonly int Port;

        public Simulator(params string[] options)
        {
            var start = new ProcessStartInfo(Program, "sim --port 0 " + string.Join(" ", options))
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
            };
            process = Process.Start(start);
            var first = process.StandardOutput.ReadLineAsync();
            if (!first.Wait(10000) || first.Result == null || !first.Result.Contains("listening on 127.0.0.1:"))
            {
                Dispose();
                throw new Exception("the simulator did not start");
            }
            string rest = first.Result.Substring(first.Result.IndexOf("127.0.0.1:") + 10);
            Port = int.Parse(rest.Split(' ')[0]);
            // Read what it prints later so that it never blocks on a full pipe.
            // The reader is taken here: once Dispose has run, the process no
            // longer hands it out, and the pipe's end ends the thread.
            System.IO.StreamReader output = process.StandardOutput;
            new Thread(() =>
            {
                try
                {
                    for (string line; (line = output.ReadLine()) != null;)
                        lock (requests) requests.Add(line);
                }
                catch (Exception e) when (e is ObjectDisposedException || e is System.IO.IOException ||
                                          e is InvalidOperationException)
                {
                    // Disposed while reading: the simulator is gone.
                }
            }) { IsBackground = true }.Start();
        }

        public List<string> Requests
        {
            get { lock (requests) return requests.ToList(); }
        }

        // The requests printed once count of them that hold what have come (at
        // most 10 s): the simulator prints a request's line after answering it,
        // so a client may see its answer before the line is there.
        public List<string> RequestsUpTo(string what, int count = 1)
        {
            var clock = Stopwatch.StartNew();
            while (clock.ElapsedMilliseconds < 10000)
            {
                List<string> now = Requests;
                if (now.Count(r => r.Contains(what)) >= count) return now;
                Thread.Sleep(10);
            }
            throw new Exception("the simulator printed no request \"" + what + "\"");
        }

        public void Dispose()
        {
            if (!process.HasExited) process.Kill();
            process.WaitForExit(10000);
            process.Dispose();
        }
    }

    // Passes bytes between its clients and a scale; after Switch, requests go
    // to a second scale, and once Muted, the replies go nowhere. Counts the
    // clients that closed their side.
    sealed class Relay : IDisposable
    {
        readonly TcpListener listener = new TcpListener(IPAddress.Loopback, 0);
        readonly List<TcpClient> sockets = new List<TcpClient>();
        readonly int[] targets;
        volatile int route;
        volatile bool muted;
        int closed;
        public int Port => ((IPEndPoint)listener.LocalEndpoint).Port;
        public int Closed => Volatile.Read(ref closed);

        public Relay(params int[] targetPorts)
        {
            targets = targetPorts;
            listener.Start();
            new Thread(Serve) { IsBackground = true }.Start();
        }

        public void Mute() => muted = true;
        public void Switch() => route = 1;

        void Serve()
        {
            try
            {
                while (true)
                {
                    TcpClient client = listener.AcceptTcpClient();
                    TcpClient[] scales = targets.Select(port =>
                    {
                        var scale = new TcpClient();
                        scale.Connect(IPAddress.Loopback, port);
                        return scale;
                    }).ToArray();
                    lock (sockets)
                    {
                        sockets.Add(client);
                        sockets.AddRange(scales);
                    }
                    Pump(client, () => scales[route], () =>
                    {
                        Interlocked.Increment(ref closed);
                        foreach (TcpClient scale in scales) scale.Close();
                    });
                    foreach (TcpClient scale in scales) Pump(scale, () => muted ? null : client, client.Close);
                }
            }
            catch (Exception) { }
        }

        static void Pump(TcpClient from, Func<TcpClient> to, Action atEnd)
        {
            new Thread(() =>
            {
                var buffer = new byte[4096];
                try
                {
                    for (int n; (n = from.GetStream().Read(buffer, 0, buffer.Length)) > 0;)
                        to()?.GetStream().Write(buffer, 0, n);
                }
                catch (Exception) { }
                atEnd();
            }) { IsBackground = true }.Start();
        }

        public void Dispose()
        {
            listener.Stop();
            lock (sockets) foreach (TcpClient c in sockets) c.Close();
        }
    }

    static int checks;

    static void Check(bool condition, string what)
    {
        ++checks;
        if (!condition) throw new Exception("check failed: " + what);
    }

    static void Equal<T>(T expected, T actual, string what)
    {
        Check(EqualityComparer<T>.Default.Equals(expected, actual), what + ": expected " + expected + ", got " + actual);
    }

    static void Same(IEnumerable<string> expected, IEnumerable<string> actual, string what)
    {
        Check(expected.SequenceEqual(actual),
              what + ":\n expected [" + string.Join(" | ", expected) + "]\n got      [" + string.Join(" | ", actual) + "]");
    }

    static T Throws<T>(Action action, string what) where T : Exception
    {
        try
        {
            action();
        }
        catch (T e)
        {
            ++checks;
            return e;
        }
        catch (Exception e)
        {
            throw new Exception(what + ": threw " + e.GetType().Name + " instead of " + typeof(T).Name + ": " + e.Message);
        }
        throw new Exception(what + ": threw nothing");
    }

    // The line as the library stores and gives it back.
    static string Stored(string type, string line)
    {
        return Records.ToLine(type, Records.ToRecord(type, line));
    }

    static IEnumerable<RecordType> MasterTypes => Records.Types.Where(t => t.Kind == RecordKind.Master);

    // A line of the type with a value in every column of its text form, each
    // within its field's range, and texts beyond ASCII. Some numbers are
    // codes of which the catalogue gives only the range: a field the
    // library's check refuses takes the next number.
    static string Generated(RecordType t, uint key)
    {
        var columns = new string[t.Columns];
        for (int i = 0; i < columns.Length; ++i) columns[i] = "";
        if (t.KeyWidth > 0) columns[0] = key.ToString(CultureInfo.InvariantCulture);
        var step = new Dictionary<string, long>();
        for (int attempt = 0; ; ++attempt)
        {
            foreach (RecordField f in t.Fields)
            {
                if (f.Column < 0 || (f.Column == 0 && t.KeyWidth > 0)) continue;
                columns[f.Column] = Value(f, f.Column + 3 + (step.TryGetValue(f.Name, out long s) ? s : 0));
            }
            string line = string.Join(",", columns);
            try
            {
                Records.CheckLine(t.Name, line);
                return line;
            }
            catch (BadInputException e)
            {
                string name = e.Message.StartsWith("field ", StringComparison.Ordinal)
                                  ? e.Message.Substring(6, e.Message.IndexOf(':') - 6) : "";
                if (attempt == 64 || !t.Fields.Any(f => f.Name == name)) throw;
                step[name] = (step.TryGetValue(name, out long s) ? s : 0) + 1;
            }
        }
    }

    static string Value(RecordField f, long n)
    {
        switch (f.Kind)
        {
            case FieldKind.Integer:
            case FieldKind.Flag:
            case FieldKind.Decimal:
                long span = f.Max - f.Min + 1;
                // Decimals with two places: a line may take fewer places than the record holds.
                long scale = (long)Math.Pow(10, Math.Max(0, f.Decimals - 2));
                long units = f.Kind == FieldKind.Flag ? n - 2 : f.Kind == FieldKind.Decimal ? 1234L * n * scale : 7L * n;
                long v = span > 0 && span <= units ? f.Min + units % span : Math.Max(f.Min, Math.Min(f.Max, units));
                return f.Decimals == 0
                    ? v.ToString(CultureInfo.InvariantCulture)
                    : ((decimal)v / (decimal)Math.Pow(10, f.Decimals)).ToString("F" + Math.Min(2, f.Decimals),
                                                                             CultureInfo.InvariantCulture);
            case FieldKind.Text:
                // The second form for texts in font segments (extra texts).
                string font = n > f.Column + 3 ? "<p font=1>" : "";
                string text = "Prüfung 苹果 " + f.Name;
                return font + text.Substring(0, Math.Min(text.Length, f.MaxChars - font.Length));
            case FieldKind.Code:
                return "4006381333931".Substring(0, Math.Min(13, f.MaxChars));
            case FieldKind.Other:
                return f.Choices.LastOrDefault(c => !c.Contains(",")) ?? "";
            default:
                return "";
        }
    }

    static List<KeyValuePair<string, byte[]>> PullWithRecords(Scale scale, RecordType t)
    {
        var pulled = new List<KeyValuePair<string, byte[]>>();
        scale.Pull(t.Name, 0, t.LastKey, (line, record) => pulled.Add(new KeyValuePair<string, byte[]>(line, record)));
        return pulled;
    }

    static void EveryMasterTypeRoundTrips()
    {
        using (var sim = new Simulator())
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            int types = 0;
            foreach (RecordType t in MasterTypes)
            {
                ++types;
                string what = t.Name + " (" + t.Code + ")";
                string line = Generated(t, Math.Min(t.LastKey, 7u));
                string expected = Stored(t.Name, line);
                if (t.Fields.Any(f => f.Kind == FieldKind.Text && f.Column >= 0 && f.MaxChars >= 12))
                    Check(expected.Contains("苹果"), what + ": the text crosses as UTF-8: " + expected);

                Equal(1L, scale.Push(t.Name, new[] { line }), what + ": records written");
                var first = PullWithRecords(scale, t);
                Equal(1, first.Count, what + ": records read");
                Equal(expected, first[0].Key, what + ": the pulled line");
                Check(Records.ToRecord(t.Name, first[0].Key).SequenceEqual(first[0].Value),
                      what + ": the pulled bytes are those of the pulled line");

                // The pulled line pushed back to an emptied table stores the same record.
                scale.DeleteAll(t.Name);
                Equal(0, PullWithRecords(scale, t).Count, what + ": records after delete-all");
                Equal(1L, scale.Push(t.Name, new[] { first[0].Key }), what + ": the pulled line written back");
                var again = PullWithRecords(scale, t);
                Equal(1, again.Count, what + ": records read again");
                Equal(first[0].Key, again[0].Key, what + ": the line read again");
                Check(first[0].Value.SequenceEqual(again[0].Value), what + ": the record read again");

                // And so do the pulled bytes.
                scale.DeleteAll(t.Name);
                Equal(1L, scale.PushRecords(t.Name, new[] { first[0].Value }), what + ": the pulled record written back");
                Same(new[] { first[0].Key }, scale.Pull(t.Name, 0, t.LastKey), what + ": the line of the written record");
                scale.DeleteAll(t.Name);
            }
            Check(types >= 17, "master types of the catalogue: " + types);
        }
    }

    static void WritesReadsDeletesAndReports()
    {
        using (var sim = new Simulator("--scale-type", "4"))
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            Equal(4, scale.Probe(), "scale type");
            Equal(102, scale.ProbeStatus, "probe status");
            Equal(3L, scale.Push("PLU", Plus), "records written");
            List<string> expected = Plus.Select(l => Stored("PLU", l)).ToList();
            Same(Plus, expected, "the lines are in the form the library gives back");
            Same(expected, scale.Pull("PLU", 0, uint.MaxValue), "all PLUs read back");
            Same(new[] { expected[1] }, scale.Pull("plu", 2, 6), "a key range read back");
            // Exactly keys 2 to 6: the record at 7 stays.
            Equal(1L, scale.Delete("PLU", 2, 6), "records deleted");
            Same(new[] { expected[0], expected[2] }, scale.Pull("PLU", 0, 100), "the others stay");
            scale.DeleteAll("207");
            Equal(0, scale.Pull("PLU", 0, 100).Count, "PLUs left after delete-all");

            // Lenient: only the key is checked; another delimiter both ways.
            Equal(1L, scale.Push("PLU", new[] { "5001,0,0,abc" }, lenient: true), "a lenient push");
            Equal(1, scale.Pull("PLU", 5001, 5001).Count, "the record of the lenient push");
            Throws<BadInputException>(() => scale.Push("Preset Key", new[] { "256,1001" }, lenient: true),
                                      "a lenient push of a bad key");
            Equal(1L, scale.Push("Tare", new[] { "3;30" }, ";"), "a tare at \";\"");
            Same(new[] { "3;30" }, scale.Pull("Tare", 0, 0xFFFF, ";"), "the tare read at \";\"");

            List<ReportLine> report = scale.Report("Day-Time Report");
            Check(report.Count > 0, "report lines");
            Check(report.All(l => l.Lead == 1 && l.Selector == 0 && l.ReportIndex >= 1), "report prefix fields");
            Check(report.All(l => l.Line == "1,0," + l.ReportIndex + "," + l.Columns), "report line text");
            Check(report.All(l => l.Record >= 1 && l.Entry.Length > 0), "the record number and slot of each line");
            Same(report.Select(l => l.Line), scale.Report("293").Select(l => l.Line), "the report by its type code");
            Throws<BadInputException>(() => scale.Report("Fruit Report"), "an unknown report");
        }
    }

    static void PushesMoreRecordsThanOneRequestHolds()
    {
        using (var sim = new Simulator("--verbose"))
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            var tares = Enumerable.Range(1, 300).Select(k => k + "," + k * 5).ToList();
            var progress = new List<long>();
            scale.Progress = (done, total) => progress.Add(done);
            Equal(300L, scale.Push("Tare", tares), "tares written");
            int perRequest = Records.FindType("Tare").RecordsPerRequest;
            Same(new[] { perRequest + "", "300" }, progress.Select(p => p + ""), "progress after each request");
            List<string> writes = sim.RequestsUpTo("Tare WRITE", 2).Where(r => r.Contains("Tare WRITE")).ToList();
            Equal(2, writes.Count, "write requests");
            Check(writes[0].Contains(perRequest + " records"), "a full first request: " + writes[0]);
            scale.Progress = null;
            Same(tares, scale.Pull("Tare", 0, 0xFFFF), "tares read back");
            var e = Throws<BadInputException>(() => scale.Pull("Tare", 5, 4), "a range that runs backwards");
            Equal("the range's first key is above its last", e.Message, "its message");
        }
    }

    // tests/data/bad_lines.tsv: type, line (\xHH a byte), message.
    static List<Tuple<string, byte[], string>> BadLines()
    {
        var rows = new List<Tuple<string, byte[], string>>();
        foreach (string row in File.ReadAllLines(Path.Combine(Source, "tests", "data", "bad_lines.tsv"), Encoding.UTF8))
        {
            if (row.Length == 0 || row.StartsWith("#", StringComparison.Ordinal)) continue;
            string[] columns = row.Split('\t');
            if (columns.Length != 3) throw new Exception("not a row of three columns: " + row);
            var bytes = new List<byte>();
            string line = columns[1];
            for (int i = 0; i < line.Length; ++i)
            {
                if (line[i] == '\\' && i + 3 < line.Length && line[i + 1] == 'x')
                {
                    bytes.Add(byte.Parse(line.Substring(i + 2, 2), NumberStyles.HexNumber));
                    i += 3;
                }
                else
                {
                    bytes.AddRange(Encoding.UTF8.GetBytes(line[i].ToString()));
                }
            }
            rows.Add(Tuple.Create(columns[0], bytes.ToArray(), columns[2]));
        }
        return rows;
    }

    static void BadLinesAreRefusedAndNothingIsSent()
    {
        List<Tuple<string, byte[], string>> rows = BadLines();
        Check(rows.Count >= 10, "rows of bad_lines.tsv: " + rows.Count);
        var strict = new UTF8Encoding(false, true);
        using (var sim = new Simulator("--verbose"))
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            scale.Probe();
            // The usual scale answers the probe in two exchanges.
            int before = sim.RequestsUpTo("probe", 2).Count;
            var traced = new List<string>();
            scale.Trace = line => traced.Add(line);
            foreach (var row in rows)
            {
                string what = row.Item1 + " \"" + Encoding.UTF8.GetString(row.Item2) + "\"";
                var e = Throws<BadInputException>(() => scale.Push(row.Item1, row.Item2), what);
                Equal("line 1: " + row.Item3, e.Message, what + ": message of the pushed bytes");
                Equal(-3, e.Code, what + ": code");
                Equal("scalelink_push", e.Function, what + ": function");
                string text;
                try
                {
                    text = strict.GetString(row.Item2);
                }
                catch (DecoderFallbackException)
                {
                    continue;  // bytes no string holds
                }
                // As the second of two lines, behind a good one that is not sent either.
                string good = Generated(Records.FindType(row.Item1), 1);
                e = Throws<BadInputException>(() => scale.Push(row.Item1, new[] { good, text }), what + " as a string");
                Equal("line 2: " + row.Item3, e.Message, what + ": message of the pushed string");
                e = Throws<BadInputException>(() => Records.ToRecord(row.Item1, text), what + " converted");
                Equal(row.Item3, e.Message, what + ": message of the conversion");
                e = Throws<BadInputException>(() => Records.CheckLine(row.Item1, text), what + " checked");
                Equal(row.Item3, e.Message, what + ": message of the check");
            }
            // What no line of the text form holds, refused by the binding itself.
            var broken = Throws<BadInputException>(() => scale.Push("Tare", new[] { "1,5", "2,6\n3,7" }), "a line break");
            Equal("line 2: holds a line break (a text writes it <br>)", broken.Message, "message of a line break");
            Throws<BadInputException>(() => scale.Push("PLU", new[] { "1,0,0,1.00,0,0,0,0,0,0,0,0,0,\ud800" }),
                                      "a lone surrogate");
            Equal(0, traced.Count, "packets built for refused lines");
            // Nothing reached the scale: the next request it answers is this one.
            Equal(1L, scale.Push("Tare", new[] { "9,90" }), "a good line after them");
            List<string> requests = sim.RequestsUpTo("Tare WRITE");
            Equal(before + 1, requests.Count, "requests the scale answered: " + string.Join(" | ", requests));
            Check(traced.Count > 0 && traced.All(l => l.StartsWith("lpPackHeader->wCtrl: ", StringComparison.Ordinal)),
                  "the trace of the good line: " + string.Join(" | ", traced));
            scale.Trace = null;
            foreach (string type in rows.Select(r => r.Item1).Distinct())
            {
                RecordType t = Records.FindType(type);
                List<string> stored = scale.Pull(type, 0, t.LastKey);
                Same(type == "Tare" ? new[] { "9,90" } : new string[0], stored, type + " records on the scale");
            }
        }
    }

    static void ErrorsCarryTheResultCodeAndMessage()
    {
        var unknown = Throws<BadInputException>(() => Records.FindType("Fruit"), "an unknown type");
        Equal(-3, unknown.Code, "code of an unknown type");
        Equal("scalelink_type_find", unknown.Function, "function of an unknown type");
        // Probed by a scale that answers, then refused by one that answers every
        // request with its error marker.
        using (var sim = new Simulator())
        using (var refusing = new Simulator("--fault", "error-marker"))
        using (var relay = new Relay(sim.Port, refusing.Port))
        using (var scale = new Scale("127.0.0.1", relay.Port))
        {
            scale.Probe();
            relay.Switch();
            Throws<BadInputException>(() => scale.Push("Fruit", Plus), "a push of an unknown type");
            var memory = Throws<BadInputException>(() => scale.Push("BRAM", new[] { "0,00" }), "a push of memory blocks");
            Equal("type 802 is not a master-data type", memory.Message, "the library's words for it");
            var refused = Throws<ScaleRefusedException>(() => scale.Push("PLU", Plus), "a refused write");
            Equal(-2, refused.Code, "code of a refused write");
            Check(refused.Message.StartsWith("127.0.0.1:" + relay.Port + ": writing records 1 to 3: ", StringComparison.Ordinal),
                  "message of a refused write: " + refused.Message);
        }
        using (var sim = new Simulator())
        using (var relay = new Relay(sim.Port))
        using (var scale = new Scale("127.0.0.1", relay.Port, 400))
        {
            Equal(0, scale.Probe(), "scale type through the relay");
            relay.Mute();
            var clock = Stopwatch.StartNew();
            var lost = Throws<NoReplyException>(() => scale.Push("PLU", Plus), "a write without reply");
            Equal(-100, lost.Code, "code of a write without reply");
            Check(lost.Message.Contains("no reply within 400 ms"), "message of a write without reply: " + lost.Message);
            Check(clock.ElapsedMilliseconds < 5000, "the time-out of the Scale holds: " + clock.ElapsedMilliseconds);
        }
        int port;
        using (var sim = new Simulator()) port = sim.Port;
        var closed = Throws<ConnectionException>(() => new Scale("127.0.0.1", port), "a closed port");
        Equal(-1, closed.Code, "code of a closed port");
        Check(closed.Message.StartsWith("cannot connect to 127.0.0.1:" + port, StringComparison.Ordinal),
              "message of a closed port: " + closed.Message);
        Throws<BadInputException>(() => new Scale("300.1.2.3", 5555), "not an address");
        Throws<BadInputException>(() => new Scale("127.0.0.1", 0), "not a port");
    }

    static void HandlersCancelAndFail()
    {
        using (var sim = new Simulator())
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            scale.Push("Tare", Enumerable.Range(1, 20).Select(k => k + ",1"));
            GC.Collect();
            GC.WaitForPendingFinalizers();
            var calls = new List<long>();
            scale.Progress = (done, total) =>
            {
                calls.Add(done);
                if (done == 3) scale.Stop();
            };
            var stopped = Throws<CancelledException>(() => scale.Pull("Tare", 0, 0xFFFF), "a stopped read");
            Equal(-4, stopped.Code, "code of a stopped read");
            Check(stopped.Message.Contains("cancelled"), "message of a stopped read: " + stopped.Message);
            Check(calls.Count >= 3 && calls.Last() == 3 && calls.Zip(calls.Skip(1), (a, b) => a < b).All(x => x),
                  "progress calls up to the stop: " + string.Join(",", calls));

            scale.Progress = (done, total) => { if (done == 2) throw new InvalidOperationException("enough"); };
            var failed = Throws<InvalidOperationException>(() => scale.Pull("Tare", 0, 0xFFFF), "a failing progress handler");
            Equal("enough", failed.Message, "what the handler threw");
            scale.Progress = null;

            int taken = 0;
            Throws<FormatException>(() => scale.Pull("Tare", 0, 0xFFFF, (line, record) =>
            {
                if (++taken == 4) throw new FormatException("stop here");
            }), "a failing record handler");
            Equal(4, taken, "records handed over before the failure");

            // A Stop with no call running cancels the next one, and only that.
            scale.Stop();
            Throws<CancelledException>(() => scale.Pull("Tare", 0, 0xFFFF), "the call after a Stop");
            Equal(20, scale.Pull("Tare", 0, 0xFFFF).Count, "the Scale after a stop and failures");
        }
    }

    static void StopEndsAWaitForAReply()
    {
        using (var sim = new Simulator())
        using (var relay = new Relay(sim.Port))
        using (var scale = new Scale("127.0.0.1", relay.Port))
        {
            scale.Probe();
            relay.Mute();
            Exception thrown = null;
            var clock = Stopwatch.StartNew();
            var waiting = new Thread(() =>
            {
                try { scale.Push("PLU", Plus); }
                catch (Exception e) { thrown = e; }
            });
            waiting.Start();
            Thread.Sleep(300);
            scale.Stop();
            Check(waiting.Join(10000), "the push ends");
            Check(thrown is CancelledException, "the push is cancelled: " + thrown);
            Check(clock.ElapsedMilliseconds < 4000, "well before the 5 s time-out: " + clock.ElapsedMilliseconds);
        }
    }

    // Twenty simulated scales at once through the Async methods: each reply takes
    // 50 ms, so one scale after another would take twenty times one alone.
    static void AsyncCallsOnManyScalesAtOnce()
    {
        const int count = 20;
        // Each call holds a pool thread while the library works.
        ThreadPool.GetMinThreads(out int workers, out int ports);
        ThreadPool.SetMinThreads(Math.Max(workers, 2 * count), ports);
        using (var sim = new Simulator("--scales", count.ToString(), "--delay", "50", "--scale-type", "7"))
        {
            Func<int, Task<string>> walk = async port =>
            {
                using (var scale = new Scale("127.0.0.1", port))
                {
                    int type = await scale.ProbeAsync();
                    string[] tares = Enumerable.Range(1, 5).Select(k => k + "," + (port % 1000 + k)).ToArray();
                    long written = await scale.PushAsync("Tare", tares);
                    List<string> read = await scale.PullAsync("Tare", 1, 5);
                    List<ReportLine> report = await scale.ReportAsync("Day-Time Report", 1, 3);
                    bool same = type == 7 && written == 5 && read.SequenceEqual(tares) && report.Count > 0;
                    return same ? "ok" : "scale " + port + ": type " + type + ", " + written + " written, [" +
                                         string.Join(" ", read) + "], " + report.Count + " report lines";
                }
            };
            var clock = Stopwatch.StartNew();
            Task<string> alone = walk(sim.Port);
            Check(alone.Wait(60000), "one scale's walk ends");
            long oneMs = clock.ElapsedMilliseconds;
            Equal("ok", alone.Result, "one scale's walk");

            clock.Restart();
            Task<string>[] walks = Enumerable.Range(0, count).Select(i => walk(sim.Port + i)).ToArray();
            Check(Task.WaitAll(walks, 120000), "the walks end");
            long allMs = clock.ElapsedMilliseconds;
            Same(Enumerable.Repeat("ok", count), walks.Select(w => w.Result), "every scale's walk");
            Check(allMs < count * oneMs / 4, "side by side: " + allMs + " ms, one alone " + oneMs + " ms");
        }
    }

    // A token stops the library's call after its current exchange and the task
    // ends as Canceled; a call still waiting for its turn never runs, and the one
    // before it is not stopped.
    static void AsyncCallsStopOnTheirToken()
    {
        using (var sim = new Simulator("--delay", "20"))
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            string[] tares = Enumerable.Range(1, 200).Select(k => k + "," + k).ToArray();
            scale.Push("Tare", tares);
            long read = 0;
            scale.Progress = (done, total) => Interlocked.Exchange(ref read, done);
            // A Tare is one read each: the whole pull takes 200 times 20 ms.
            using (var stop = new CancellationTokenSource())
            {
                Task<List<string>> pulling = scale.PullAsync("Tare", 0, 0xFFFF, token: stop.Token);
                Thread.Sleep(300);
                var clock = Stopwatch.StartNew();
                stop.Cancel();
                Throws<AggregateException>(() => pulling.Wait(10000), "the stopped pull");
                Check(pulling.IsCanceled, "the task is Canceled: " + pulling.Status);
                Check(clock.ElapsedMilliseconds < 1000, "it ends at once: " + clock.ElapsedMilliseconds + " ms");
                long done = Interlocked.Read(ref read);
                Check(done > 0 && done < 100, "stopped before the end: " + done + " of 200");
            }
            scale.Progress = null;
            Same(tares.Take(5), scale.Pull("Tare", 1, 5), "the next call runs in full");

            using (var drop = new CancellationTokenSource())
            {
                Task<List<string>> first = scale.PullAsync("Tare", 1, 20);
                Thread.Sleep(50);
                Task second = scale.DeleteAllAsync("Tare", drop.Token);
                Thread.Sleep(50);
                drop.Cancel();
                Throws<AggregateException>(() => second.Wait(10000), "the dropped call");
                Check(second.IsCanceled, "the dropped call is Canceled: " + second.Status);
                Check(first.Wait(10000), "the call before it ends");
                Same(tares.Take(20), first.Result, "the call before it is not stopped");
            }
            Same(tares.Take(3), scale.Pull("Tare", 1, 3), "the dropped delete never ran");

            var cancelled = new CancellationToken(true);
            Task<int> never = scale.ProbeAsync(cancelled);
            Check(never.IsCanceled, "a call given a cancelled token is Canceled at once");
            Task<long> failing = scale.DeleteAsync("Fruit", 1, 2);
            var thrown = Throws<AggregateException>(() => failing.Wait(10000), "a failing Async call");
            Check(thrown.InnerException is BadInputException, "its failure: " + thrown.InnerException);
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    static void DropUndisposed(int port)
    {
        new Scale("127.0.0.1", port).Probe();
    }

    static void DisposedScaleThrowsAndFreesItsSession()
    {
        using (var sim = new Simulator())
        {
            var scale = new Scale("127.0.0.1", sim.Port);
            scale.Push("Tare", new[] { "1,5" });
            scale.Dispose();
            scale.Dispose();
            scale.Stop();
            var calls = new Dictionary<string, Action>
            {
                { "Probe", () => scale.Probe() },
                { "Push", () => scale.Push("Tare", new[] { "1,5" }) },
                { "Push bytes", () => scale.Push("Tare", new byte[] { 0x31, 0x2C, 0x35 }) },
                { "PushRecords", () => scale.PushRecords("Tare", new[] { new byte[8] }) },
                { "Pull", () => scale.Pull("Tare", 0, 10) },
                { "Delete", () => scale.Delete("Tare", 0, 10) },
                { "DeleteAll", () => scale.DeleteAll("Tare") },
                { "Report", () => scale.Report("Day-Time Report") },
                { "Load", () => scale.Load(Path.Combine(Source, "samples", "tare_section.txt")) },
                { "LoadPackets", () => scale.LoadPackets(Path.Combine(Source, "samples", "plu_tare.pkt")) },
                { "Trace", () => scale.Trace = line => { } },
                { "SetTimeouts", () => scale.SetTimeouts(100, 100, 100) },
            };
            foreach (var call in calls) Throws<ObjectDisposedException>(call.Value, call.Key + " after Dispose");
        }
        // A Dispose from another thread ends the call that waits for a reply.
        using (var sim = new Simulator())
        using (var relay = new Relay(sim.Port))
        {
            var scale = new Scale("127.0.0.1", relay.Port);
            scale.Probe();
            relay.Mute();
            Exception thrown = null;
            var waiting = new Thread(() =>
            {
                try { scale.Pull("PLU", 0, 100); }
                catch (Exception e) { thrown = e; }
            });
            waiting.Start();
            Thread.Sleep(300);
            scale.Dispose();
            Check(waiting.Join(10000), "the pull ends");
            Check(thrown is CancelledException, "the pull is cancelled: " + thrown);
            Throws<ObjectDisposedException>(() => scale.Pull("PLU", 0, 100), "a pull after that Dispose");
            WaitFor(() => relay.Closed == 1, "the disposed session closes its connection");
        }
        // A Scale dropped undisposed: its finalizer frees the session, which closes the line.
        using (var sim = new Simulator())
        using (var relay = new Relay(sim.Port))
        {
            var thread = new Thread(() => DropUndisposed(relay.Port));
            thread.Start();
            thread.Join();
            WaitFor(() =>
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
                return relay.Closed == 1;
            }, "a dropped Scale closes its connection");
        }
    }

    static void WaitFor(Func<bool> condition, string what)
    {
        var clock = Stopwatch.StartNew();
        while (!condition())
        {
            if (clock.ElapsedMilliseconds > 10000) throw new Exception("check failed: " + what);
            Thread.Sleep(50);
        }
        ++checks;
    }

    static void TwoThreadsTakeTurns()
    {
        using (var sim = new Simulator("--delay", "10"))
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            string[] tares = Enumerable.Range(1, 25).Select(k => k + "," + k).ToArray();
            string[] keys = Enumerable.Range(1, 25).Select(k => k + "," + (1000 + k)).ToArray();
            scale.Push("Tare", tares);
            scale.Push("Preset Key", keys);
            var order = new List<string>();
            var results = new List<string>[2];
            var start = new Barrier(2);
            string[] types = { "Tare", "Preset Key" };
            Exception failed = null;
            Thread[] threads = Enumerable.Range(0, 2).Select(i => new Thread(() =>
            {
                try
                {
                    start.SignalAndWait();
                    var lines = new List<string>();
                    scale.Pull(types[i], 1, 25, (line, record) =>
                    {
                        lock (order) order.Add(types[i]);
                        lines.Add(line);
                    });
                    results[i] = lines;
                }
                catch (Exception e)
                {
                    failed = e;
                }
            })).ToArray();
            foreach (Thread t in threads) t.Start();
            foreach (Thread t in threads) Check(t.Join(60000), "a pulling thread ends");
            if (failed != null) throw failed;
            Same(tares, results[0], "the tares of one thread");
            Same(keys, results[1], "the preset keys of the other");
            // One pull ran whole before the other began.
            int changes = order.Zip(order.Skip(1), (a, b) => a != b ? 1 : 0).Sum();
            Equal(1, changes, "turns between the threads' records");
        }
    }

    static void LoadsBatchAndPacketFiles()
    {
        string samples = Path.Combine(Source, "samples");
        using (var sim = new Simulator())
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            Same(new string[0], scale.Load(Path.Combine(samples, "tare_section.txt")), "a write section delivers nothing");
            Same(new[] { "1,250", "2,500", "3,-20" }, scale.Pull("Tare", 0, 0xFFFF), "the tares it wrote");
            List<string> delivered = scale.Load(Path.Combine(samples, "report_section.txt"), 4);
            Check(delivered.Count > 0, "a report section delivers lines");
            Same(scale.Report("Day-Time Report", 1, 1).Select(l => l.Line), delivered, "the report section's lines");
            Same(new string[0], scale.Load(Path.Combine(samples, "plu_plain.txt")), "plain PLU lines");
            Equal(11, scale.Pull("PLU", 0, uint.MaxValue).Count, "PLUs of the plain file");

            scale.DeleteAll("PLU");
            scale.DeleteAll("Tare");
            scale.LoadPackets(Path.Combine(samples, "plu_tare.pkt"));
            Equal(11, scale.Pull("PLU", 0, uint.MaxValue).Count, "PLUs of the packet file");
            Equal(3, scale.Pull("Tare", 0, 0xFFFF).Count, "tares of the packet file");

            string missing = Path.Combine(samples, "no such file.txt");
            var e = Throws<BadInputException>(() => scale.Load(missing), "a file that is not there");
            Equal("\"" + missing + "\" is not a regular file that can be read", e.Message, "its message");
            Throws<BadInputException>(() => scale.Load(Path.Combine(samples, "plu_plain.txt"), 2), "file mode 2");
            Throws<ScaleException>(() => scale.LoadPackets(missing), "a packet file that is not there");
        }
    }

    static void NothingReachesStandardOutput()
    {
        using (var sim = new Simulator())
        {
            string example = Path.Combine(AppDomain.CurrentDomain.BaseDirectory, "Example.exe");
            var start = new ProcessStartInfo("mono", "\"" + example + "\" 127.0.0.1 " + sim.Port)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
                StandardOutputEncoding = Encoding.UTF8,
            };
            string output, errors;
            using (Process run = Process.Start(start))
            {
                var error = run.StandardError.ReadToEndAsync();
                output = run.StandardOutput.ReadToEnd();
                Check(run.WaitForExit(60000), "the example ends");
                errors = error.Result;
                Equal(0, run.ExitCode, "the example's exit status (" + errors + ")");
            }
            // Exactly what the example prints itself, as the scale now holds it.
            using (var scale = new Scale("127.0.0.1", sim.Port))
            {
                var expected = new List<string> { "scale type 0", "2 PLUs written" };
                expected.AddRange(scale.Pull("PLU", 1, 2));
                expected.AddRange(scale.Report("Day-Time Report").Select(l => l.Line));
                Check(expected.Count > 4, "the example has records and report lines to print");
                Equal(string.Join("\n", expected) + "\n", output.Replace("\r\n", "\n"), "the example's output");
                Equal("", errors, "the example's standard error");
            }
        }
    }

    static void DeclarationsResolve()
    {
        MethodInfo[] externs = typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
                                             .Where(m => m.GetCustomAttribute<DllImportAttribute>() != null).ToArray();
        // Every C export of the header, as counted from it by the build.
        Equal(int.Parse(Environment.GetEnvironmentVariable("SCALELINK_C_EXPORTS") ?? "-1"), externs.Length,
              "declared exports");
        foreach (MethodInfo m in externs) Marshal.Prelink(m);  // throws for an entry point the library lacks
        checks += externs.Length;
    }

    static void Offline()
    {
        byte[] tare = Records.ToRecord("Tare", "12,250");
        Check(tare.SequenceEqual(new byte[] { 12, 0, 0, 0, 250, 0, 0, 0 }), "tare record");
        Equal("12;250", Records.ToLine("tare", Records.ToRecord("Tare", "12;250", ";"), ";"), "tare line");
        var shortRecord = Throws<BadInputException>(() => Records.ToLine("Tare", new byte[7]), "a short record");
        Equal("scalelink_record_to_line", shortRecord.Function, "function of a short record");
        Check(shortRecord.Message.Length > 0, "the library says why");
        Throws<BadInputException>(() => Records.ToRecord("Day-Time Report", "1"), "a report type");

        // Every text crosses as UTF-8, whatever the code page of the process.
        Equal(Plus[0], Stored("PLU", Plus[0]), "a PLU with Chinese text");
        Check(Records.Text("苹果").SequenceEqual(new byte[] { 0xE8, 0x8B, 0xB9, 0xE6, 0x9E, 0x9C, 0 }), "UTF-8 of a text");
        Equal("苹果 Straße", Records.FromText(Records.Text("苹果 Straße")), "a text back from its UTF-8 bytes");
        Equal(Records.Crc16(Encoding.UTF8.GetBytes("苹果")), Records.Crc16("苹果"), "the CRC of a text's UTF-8 bytes");
        Throws<BadInputException>(() => Records.Command("苹果", "WRITE"), "a command name that is no ASCII");
        Throws<BadInputException>(() => Records.ToRecord("PLU", "1,0,0,1.00,0,0,0,0,0,0,0,0,0,\ud800"), "a lone surrogate");

        Equal((ushort)0x31C3, Records.Crc16(Encoding.ASCII.GetBytes("123456789")), "CRC of 123456789");
        Equal((ushort)207, Records.Command("PLU", "WRITE").wType, "PLU type code");
        Throws<BadInputException>(() => Records.Command("PLU", "SHRED"), "an unknown operation");

        // The catalogue, as the library gives it.
        Equal(Native.scalelink_type_count(), Records.Types.Count, "types");
        Check(Records.Types.Zip(Records.Types.Skip(1), (a, b) => a.Code < b.Code).All(x => x), "types in code order");
        RecordType plu = Records.FindType("plu");
        Check(ReferenceEquals(plu, Records.FindType("207")), "a type by name and by code");
        Equal("PLU", plu.Name, "PLU name");
        Equal(RecordKind.Master, plu.Kind, "PLU kind");
        Equal(4, plu.KeyWidth, "PLU key width");
        Equal(424, plu.RecordSize, "PLU record size");
        Equal(9, plu.RecordsPerRequest, "PLUs per request");
        RecordField price = plu.Fields.Single(f => f.Name == "unit_price");
        Check(price.Kind == FieldKind.Decimal && price.Decimals == 2 && price.Column == 3, "PLU unit_price");
        Equal(RecordKind.Report, Records.FindType("day_time report").Kind, "a report type's kind");
        Equal(RecordKind.Memory, Records.FindType("BRAM").Kind, "the memory type's kind");
        Check(Records.FindType("Barcode").Fields.Single(f => f.Kind == FieldKind.Other).Choices.Contains("EAN13"),
              "choices of the barcode type");
    }

    static int Main()
    {
        var tests = new Dictionary<string, Action>
        {
            { "EveryMasterTypeRoundTrips", EveryMasterTypeRoundTrips },
            { "WritesReadsDeletesAndReports", WritesReadsDeletesAndReports },
            { "PushesMoreRecordsThanOneRequestHolds", PushesMoreRecordsThanOneRequestHolds },
            { "BadLinesAreRefusedAndNothingIsSent", BadLinesAreRefusedAndNothingIsSent },
            { "ErrorsCarryTheResultCodeAndMessage", ErrorsCarryTheResultCodeAndMessage },
            { "HandlersCancelAndFail", HandlersCancelAndFail },
            { "StopEndsAWaitForAReply", StopEndsAWaitForAReply },
            { "DisposedScaleThrowsAndFreesItsSession", DisposedScaleThrowsAndFreesItsSession },
            { "TwoThreadsTakeTurns", TwoThreadsTakeTurns },
            { "LoadsBatchAndPacketFiles", LoadsBatchAndPacketFiles },
            { "NothingReachesStandardOutput", NothingReachesStandardOutput },
            { "DeclarationsResolve", DeclarationsResolve },
            { "Offline", Offline },
            { "AsyncCallsOnManyScalesAtOnce", AsyncCallsOnManyScalesAtOnce },
            { "AsyncCallsStopOnTheirToken", AsyncCallsStopOnTheirToken },
        };
        int passed = 0, failed = 0;
        foreach (var test in tests)
        {
            try
            {
                test.Value();
                ++passed;
                Console.Error.WriteLine("passed: " + test.Key);
            }
            catch (Exception e)
            {
                ++failed;
                Console.Error.WriteLine("FAILED: " + test.Key + ": " + e.Message);
            }
        }
        Console.Error.WriteLine(passed + " passed, " + failed + " failed, " + checks + " checks");
        return failed == 0 && passed == tests.Count && checks > 0 ? 0 : 1;
    }
}
