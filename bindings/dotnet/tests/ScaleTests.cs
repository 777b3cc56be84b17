// The .NET binding against simulated scales: the scalelink program's sim
// subcommand on free loopback ports, and a silent peer of the test's own.
// Usage: mono ScaleTests.exe (SCALELINK_PROGRAM names the scalelink program,
// SCALELINK_C_EXPORTS the number of C exports of the header).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using System.Threading;
using Scalelink;

static class ScaleTests
{
    static readonly string Program = Environment.GetEnvironmentVariable("SCALELINK_PROGRAM") ?? "scalelink";

    static readonly string[] Plus =
    {
        "1,2000001000017,101,12.50,0,0,1,10,20,0.250,1,0,1,苹果 富士,Fuji apples,11.90,0,1,1,2,0,7,0,0",
        "2,2000002000014,101,8.80,0,0,1,11,21,0.000,0,1,0,Bananas,Imported,7.99,0,0,0,0,0,3,-5,-1",
        "7,6901234567892,205,3.20,2,12,0,0,0,1.000,2,0,0,Milk,Whole milk,2.95,1,3,4,5,7,30,0,12",
    };

    sealed class Simulator : IDisposable
    {
        readonly Process process;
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
            process.StandardOutput.ReadToEndAsync();
        }

        public void Dispose()
        {
            if (!process.HasExited) process.Kill();
            process.WaitForExit(10000);
            process.Dispose();
        }
    }

    // Answers the first request (the probe) with the status byte 6, which asks
    // for no second probe, and never answers again.
    sealed class SilentScale : IDisposable
    {
        readonly TcpListener listener = new TcpListener(IPAddress.Loopback, 0);
        readonly List<TcpClient> clients = new List<TcpClient>();
        public int Port => ((IPEndPoint)listener.LocalEndpoint).Port;

        public SilentScale()
        {
            listener.Start();
            new Thread(Serve) { IsBackground = true }.Start();
        }

        void Serve()
        {
            try
            {
                while (true)
                {
                    TcpClient client = listener.AcceptTcpClient();
                    lock (clients) clients.Add(client);
                    new Thread(() =>
                    {
                        try
                        {
                            var stream = client.GetStream();
                            var buffer = new byte[4096];
                            if (stream.Read(buffer, 0, buffer.Length) > 0) stream.Write(new byte[18] { 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, 18);
                            while (stream.Read(buffer, 0, buffer.Length) > 0) { }
                        }
                        catch (Exception) { }
                    }) { IsBackground = true }.Start();
                }
            }
            catch (Exception) { }
        }

        public void Dispose()
        {
            listener.Stop();
            lock (clients) foreach (TcpClient c in clients) c.Close();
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

    static string Printed(string type, string line)
    {
        return Records.ToLine(type, Records.ToRecord(type, line)).TrimEnd('\r', '\n');
    }

    static void WritesReadsDeletesAndReports()
    {
        using (var sim = new Simulator("--scale-type", "4"))
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            Equal(4, scale.Probe(), "scale type");
            Equal(102, scale.ProbeStatus, "probe status");
            Equal(3, scale.Push("PLU", Plus), "records written");
            List<string> expected = Plus.Select(l => Printed("PLU", l)).ToList();
            Check(expected[0].Contains("苹果 富士"), "the text survives the code page");
            Check(scale.Pull("PLU", 0, 0xFFFFFFFF).SequenceEqual(expected), "all PLUs read back");
            Check(scale.Pull("plu", 2, 6).SequenceEqual(new[] { expected[1] }), "a key range read back");
            // Exactly keys 2 to 6: the record at 7 stays.
            Equal(1, scale.Delete("PLU", 2, 6), "records deleted");
            Check(scale.Pull("PLU", 0, 100).SequenceEqual(new[] { expected[0], expected[2] }), "the others stay");
            scale.DeleteAll("PLU");
            Equal(0, scale.Pull("PLU", 0, 100).Count, "PLUs left after delete-all");

            List<string> report = scale.Report("Day-Time Report");
            Check(report.Count > 0, "report lines");
            Check(report.All(l => l.StartsWith("1,0,1,", StringComparison.Ordinal)), "report prefix on every line");
        }
    }

    static void PushesMoreRecordsThanOneRequestHolds()
    {
        using (var sim = new Simulator())
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            var tares = Enumerable.Range(1, 300).Select(k => k + "," + k * 5).ToList();
            Equal(300, scale.Push("Tare", tares), "tares written");
            Equal(300, scale.Pull("Tare", 0, 0xFFFF).Count, "tares read back");
            Throws<BadInputException>(() => scale.Pull("Tare", 0, 0x10000), "a key beyond the 2-byte key");
        }
    }

    static void ErrorsCarryTheResultCode()
    {
        using (var sim = new Simulator("--fault", "error-marker"))
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            var unknown = Throws<BadInputException>(() => scale.Push("Fruit", Plus), "an unknown type");
            Equal(-1, unknown.Code, "code of an unknown type");
            Equal("StrToBinCmd", unknown.Function, "function of an unknown type");
            var refused = Throws<ScaleRefusedException>(() => scale.Push("PLU", Plus), "a refused write");
            Equal(-2, refused.Code, "code of a refused write");
        }
        using (var silent = new SilentScale())
        using (var scale = new Scale("127.0.0.1", silent.Port))
        {
            Equal(0, scale.Probe(), "scale type of a scale that answers 6");
            var lost = Throws<NoReplyException>(() => scale.Push("PLU", Plus), "a write without reply");
            Equal(-100, lost.Code, "code of a write without reply");
        }
        int port;
        using (var sim = new Simulator()) port = sim.Port;
        var closed = Throws<ConnectionException>(() => new Scale("127.0.0.1", port), "a closed port");
        Equal(0, closed.Code, "code of a closed port");
    }

    static void CallbacksOutliveCollectionsAndCarryFailures()
    {
        using (var sim = new Simulator())
        using (var scale = new Scale("127.0.0.1", sim.Port))
        {
            scale.Push("Tare", Enumerable.Range(1, 20).Select(k => k + ",1"));
            GC.Collect();
            GC.WaitForPendingFinalizers();
            int calls = 0;
            scale.Progress = exchanges =>
            {
                ++calls;
                if (exchanges == 3) scale.Stop();
            };
            Throws<NoReplyException>(() => scale.Pull("Tare", 0, 0xFFFF), "a stopped read");
            Equal(3, calls, "progress calls before the stop");

            scale.Progress = exchanges => { if (exchanges == 2) throw new InvalidOperationException("enough"); };
            Throws<InvalidOperationException>(() => scale.Pull("Tare", 0, 0xFFFF), "a failing handler");

            scale.Progress = null;
            Equal(20, scale.Pull("Tare", 0, 0xFFFF).Count, "the line after a stop and a failure");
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
        Equal("12;250\r\n", Records.ToLine("tare", Records.ToRecord("Tare", "12;250", ";"), ";"), "tare line");
        Throws<BadInputException>(() => Records.ToLine("Tare", new byte[7]), "a short record");
        Equal((ushort)0x31C3, Records.Crc16(Records.Text("123456789").Take(9).ToArray()), "CRC of 123456789");
        Equal((ushort)207, Records.Command("PLU", "WRITE").wType, "PLU type code");
        Throws<BadInputException>(() => Records.Command("PLU", "SHRED"), "an unknown operation");
    }

    static void ExampleRuns()
    {
        using (var sim = new Simulator())
        {
            string example = System.IO.Path.Combine(AppDomain.CurrentDomain.BaseDirectory, "Example.exe");
            var start = new ProcessStartInfo("mono", example + " 127.0.0.1 " + sim.Port)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
            };
            using (Process run = Process.Start(start))
            {
                string output = run.StandardOutput.ReadToEnd();
                Check(run.WaitForExit(60000), "the example ends");
                Equal(0, run.ExitCode, "the example's exit status");
                Check(output.Contains("2 PLUs written"), "the example writes: " + output);
                Check(output.Contains("1,0,1,,,,,Mon,"), "the example reads the report: " + output);
            }
        }
    }

    static int Main()
    {
        var tests = new Dictionary<string, Action>
        {
            { "WritesReadsDeletesAndReports", WritesReadsDeletesAndReports },
            { "PushesMoreRecordsThanOneRequestHolds", PushesMoreRecordsThanOneRequestHolds },
            { "ErrorsCarryTheResultCode", ErrorsCarryTheResultCode },
            { "CallbacksOutliveCollectionsAndCarryFailures", CallbacksOutliveCollectionsAndCarryFailures },
            { "DeclarationsResolve", DeclarationsResolve },
            { "Offline", Offline },
            { "ExampleRuns", ExampleRuns },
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
