// A small wrapper over the client interface of Native: a Scale owns one
// session (a SafeHandle frees it), texts are .NET strings carried as UTF-8,
// and every failure throws a ScaleException carrying the library's result
// code and the session's message.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace Scalelink
{
    /// <summary>A failed call. Code is the library's result (-1, -2, -3, -4 or -100);
    /// Message the library's words for it; Function the export that gave it.</summary>
    public class ScaleException : Exception
    {
        public int Code { get; }
        public string Function { get; }

        public ScaleException(string message, int code, string function) : base(message)
        {
            Code = code;
            Function = function ?? "";
        }
    }

    /// <summary>No reply within the time-out, or the connection was lost (-100).</summary>
    public class NoReplyException : ScaleException
    {
        public NoReplyException(string message, int code, string function) : base(message, code, function) { }
    }

    /// <summary>The scale answered with its error marker (-2).</summary>
    public class ScaleRefusedException : ScaleException
    {
        public ScaleRefusedException(string message, int code, string function) : base(message, code, function) { }
    }

    /// <summary>Input refused before anything was sent (-3): a bad line, type or range.</summary>
    public class BadInputException : ScaleException
    {
        public BadInputException(string message, int code = Native.BadInput, string function = "")
            : base(message, code, function) { }
    }

    /// <summary>The call was cancelled (-4): Stop, or a handler that threw.</summary>
    public class CancelledException : ScaleException
    {
        public CancelledException(string message, int code, string function) : base(message, code, function) { }
    }

    /// <summary>The connection to the scale could not be made.</summary>
    public class ConnectionException : ScaleException
    {
        public ConnectionException(string message, int code, string function) : base(message, code, function) { }
    }

    /// <summary>What a record type holds (scalelink_type::kind).</summary>
    public enum RecordKind
    {
        Master = 0,
        Report = 1,
        Memory = 2,
    }

    /// <summary>How a field is written in a line (scalelink_field::kind).</summary>
    public enum FieldKind
    {
        Integer = 0,
        Decimal = 1,
        Text = 2,
        Flag = 3,
        Code = 4,
        Date = 5,
        Time = 6,
        Other = 7,
    }

    /// <summary>A field of a record type, as the library's catalogue gives it.</summary>
    public sealed class RecordField
    {
        public string Name { get; internal set; }
        public FieldKind Kind { get; internal set; }
        /// <summary>Column in the text form push takes and pull gives; -1: not in it.</summary>
        public int Column { get; internal set; }
        /// <summary>Smallest and largest value, in units of 10^-Decimals.</summary>
        public long Min { get; internal set; }
        public long Max { get; internal set; }
        public int Decimals { get; internal set; }
        /// <summary>Texts: characters; codes: digits; else 0.</summary>
        public int MaxChars { get; internal set; }
        /// <summary>Reports: column in the report line; -1: none.</summary>
        public int Printed { get; internal set; }
        /// <summary>FieldKind.Other: the names the field takes; else empty.</summary>
        public IReadOnlyList<string> Choices { get; internal set; }

        public override string ToString() => Name;
    }

    /// <summary>A record type of the library's catalogue.</summary>
    public sealed class RecordType
    {
        IReadOnlyList<RecordField> fields;

        public string Name { get; internal set; }
        public int Code { get; internal set; }
        public RecordKind Kind { get; internal set; }
        /// <summary>Columns of the text form (master types).</summary>
        public int Columns { get; internal set; }
        /// <summary>Bytes of the key; 0: no key.</summary>
        public int KeyWidth { get; internal set; }
        /// <summary>Bytes of one record (reports: of the reply).</summary>
        public int RecordSize { get; internal set; }
        /// <summary>Records one push request carries.</summary>
        public int RecordsPerRequest { get; internal set; }
        internal int FieldCount;

        /// <summary>The largest key of the type (0 for a type without a key).</summary>
        public uint LastKey => KeyWidth >= 4 ? uint.MaxValue : KeyWidth <= 0 ? 0u : (1u << (8 * KeyWidth)) - 1;

        /// <summary>The fields in the order of the record.</summary>
        public IReadOnlyList<RecordField> Fields
        {
            get
            {
                if (fields != null) return fields;
                var list = new List<RecordField>();
                for (int i = 0; i < FieldCount; ++i)
                {
                    IntPtr row = Native.scalelink_field_at(Code, i);
                    if (row == IntPtr.Zero) break;
                    var f = (Native.FieldRow)Marshal.PtrToStructure(row, typeof(Native.FieldRow));
                    string choices = Utf8.FromPointer(f.choices);
                    list.Add(new RecordField
                    {
                        Name = Utf8.FromPointer(f.name),
                        Kind = (FieldKind)f.kind,
                        Column = f.column,
                        Min = f.min,
                        Max = f.max,
                        Decimals = f.decimals,
                        MaxChars = f.max_chars,
                        Printed = f.printed,
                        Choices = choices.Length == 0 ? new string[0] : choices.Split('|'),
                    });
                }
                fields = list.AsReadOnly();
                return fields;
            }
        }

        public override string ToString() => Name;
    }

    /// <summary>One line of a sales report.</summary>
    public sealed class ReportLine
    {
        /// <summary>The report's columns at ",".</summary>
        public string Columns { get; internal set; }
        /// <summary>The item, label, hour or slot the line shows; "" for one-line records.</summary>
        public string Entry { get; internal set; }
        /// <summary>The record number the scale gave.</summary>
        public long Record { get; internal set; }
        public int Lead { get; internal set; }
        public int Selector { get; internal set; }
        public int ReportIndex { get; internal set; }

        /// <summary>The line with its report prefix, "lead,selector,index,columns".</summary>
        public string Line =>
            string.Join(",", Lead.ToString(CultureInfo.InvariantCulture), Selector.ToString(CultureInfo.InvariantCulture),
                        ReportIndex.ToString(CultureInfo.InvariantCulture), Columns);

        public override string ToString() => Line;
    }

    // Texts of the client interface: UTF-8 on every platform.
    static class Utf8
    {
        static readonly UTF8Encoding Strict = new UTF8Encoding(false, true);

        // A zero-terminated UTF-8 byte string; what names the text in the
        // message of a text that cannot be encoded (a lone surrogate).
        public static byte[] Text(string text, string what)
        {
            if (text == null) throw new ArgumentNullException(what);
            byte[] bytes = Bytes(text, what);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        public static byte[] Bytes(string text, string what)
        {
            try
            {
                return Strict.GetBytes(text);
            }
            catch (EncoderFallbackException)
            {
                throw new BadInputException(what + " holds a lone surrogate, which UTF-8 cannot carry");
            }
        }

        public static string FromPointer(IntPtr text, long length = -1)
        {
            if (text == IntPtr.Zero) return "";
            if (length < 0)
            {
                length = 0;
                while (Marshal.ReadByte(text, (int)length) != 0) ++length;
            }
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, (int)length);
            return Encoding.UTF8.GetString(bytes);
        }
    }

    /// <summary>Record types, texts and records offline.</summary>
    public static class Records
    {
        /// <summary>A zero-terminated UTF-8 byte string of text. Every text of this binding
        /// crosses as UTF-8: the client interface takes nothing else, and the classic exports
        /// that Records calls (Command) are given ASCII names only, which are the same bytes
        /// in every code page. No ANSI code page is looked up.</summary>
        public static byte[] Text(string text)
        {
            if (text == null) throw new ArgumentNullException(nameof(text));
            byte[] bytes = Encoding.UTF8.GetBytes(text);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        /// <summary>The text of a zero-terminated UTF-8 byte string (or of its first length bytes).</summary>
        public static string FromText(byte[] bytes, int length = -1)
        {
            if (bytes == null) throw new ArgumentNullException(nameof(bytes));
            if (length < 0)
            {
                length = Array.IndexOf(bytes, (byte)0);
                if (length < 0) length = bytes.Length;
            }
            return Encoding.UTF8.GetString(bytes, 0, length);
        }

        static readonly Lazy<RecordType[]> Catalogue = new Lazy<RecordType[]>(ReadCatalogue);

        static RecordType[] ReadCatalogue()
        {
            int count = Native.scalelink_type_count();
            var types = new List<RecordType>();
            for (int i = 0; i < count; ++i)
            {
                IntPtr row = Native.scalelink_type_at(i);
                if (row == IntPtr.Zero) break;
                types.Add(FromRow(row));
            }
            return types.ToArray();
        }

        static RecordType FromRow(IntPtr row)
        {
            var t = (Native.TypeRow)Marshal.PtrToStructure(row, typeof(Native.TypeRow));
            return new RecordType
            {
                Name = Utf8.FromPointer(t.name),
                Code = t.code,
                Kind = (RecordKind)t.kind,
                Columns = t.columns,
                KeyWidth = t.key_width,
                RecordSize = t.record_size,
                RecordsPerRequest = t.records_per_request,
                FieldCount = t.field_count,
            };
        }

        /// <summary>Every record type of the library's catalogue, in type code order.</summary>
        public static IReadOnlyList<RecordType> Types => Catalogue.Value;

        /// <summary>The record type of a name (any letter case; "-", "_" and " " alike) or a
        /// decimal type code; throws BadInputException when none is named.</summary>
        public static RecordType FindType(string type)
        {
            if (type == null) throw new ArgumentNullException(nameof(type));
            IntPtr row = Native.scalelink_type_find(Utf8.Text(type, "the type name"));
            if (row == IntPtr.Zero) throw new BadInputException("unknown record type \"" + type + "\"", Native.BadInput,
                                                                "scalelink_type_find");
            RecordType found = FromRow(row);
            foreach (RecordType t in Catalogue.Value)
                if (t.Code == found.Code) return t;
            return found;
        }

        static BadInputException Refused(string function)
        {
            return new BadInputException(Utf8.FromPointer(Native.scalelink_message(IntPtr.Zero)), Native.BadInput, function);
        }

        /// <summary>Checks one line of a master type as Push does (lenient: its key only);
        /// throws BadInputException with the library's message.</summary>
        public static void CheckLine(string type, string line, string delimiter = ",", bool lenient = false)
        {
            RecordType t = FindType(type);
            byte[] text = Utf8.Bytes(line, "the line");
            int result = Native.scalelink_check_line(t.Code, text, (UIntPtr)text.Length, Utf8.Text(delimiter, "the delimiter"),
                                                     lenient ? 1 : 0);
            if (result != Native.Ok) throw Refused("scalelink_check_line");
        }

        /// <summary>The binary record of one line of a master type, checked first.</summary>
        public static byte[] ToRecord(string type, string line, string delimiter = ",")
        {
            RecordType t = FindType(type);
            byte[] text = Utf8.Bytes(line, "the line");
            byte[] record = new byte[Math.Max(1, t.RecordSize)];
            int n = Native.scalelink_line_to_record(t.Code, text, (UIntPtr)text.Length, Utf8.Text(delimiter, "the delimiter"),
                                                    record, (UIntPtr)record.Length);
            if (n < 0) throw Refused("scalelink_line_to_record");
            Array.Resize(ref record, n);
            return record;
        }

        /// <summary>The line of one binary record of a master type, in the form Push takes
        /// (no line end).</summary>
        public static string ToLine(string type, byte[] record, string delimiter = ",")
        {
            RecordType t = FindType(type);
            byte[] d = Utf8.Text(delimiter, "the delimiter");
            // Texts may grow in the line ("<br>" for a line break): a larger
            // buffer is tried when the line does not fit.
            int capacity = 4 * Math.Max(record.Length, t.RecordSize) + 256;
            for (int attempt = 0; ; ++attempt)
            {
                byte[] line = new byte[capacity];
                int n = Native.scalelink_record_to_line(t.Code, record, (UIntPtr)record.Length, d, line, (UIntPtr)line.Length);
                if (n >= 0) return Encoding.UTF8.GetString(line, 0, n);
                BadInputException refused = Refused("scalelink_record_to_line");
                if (attempt >= 3 || !refused.Message.StartsWith("the line needs", StringComparison.Ordinal)) throw refused;
                capacity *= 4;
            }
        }

        /// <summary>The command header of a type name and an operation name (any letter
        /// case, as the command vocabulary spells them: "PLU", "Extra Text", "READ GE").
        /// The names are ASCII; anything else is no name and throws BadInputException.</summary>
        public static CmdHeader Command(string type, string operation)
        {
            if (type == null) throw new ArgumentNullException(nameof(type));
            if (operation == null) throw new ArgumentNullException(nameof(operation));
            if ((type + operation).Any(c => c > 0x7F))
                throw new BadInputException("unknown command \"" + type + "," + operation + "\" (the names are ASCII)",
                                            Native.Failed, "StrToBinCmd");
            var header = new CmdHeader();
            byte[] text = Text(type + "," + operation);
            if (Native.StrToBinCmd(text, (uint)(text.Length - 1), ref header, 8, Text(",")) != 8)
                throw new BadInputException("unknown command \"" + type + "," + operation + "\"", Native.Failed,
                                            "StrToBinCmd");
            return header;
        }

        /// <summary>CRC-16/XMODEM of data.</summary>
        public static ushort Crc16(byte[] data)
        {
            if (data == null) throw new ArgumentNullException(nameof(data));
            return Native.CalcCRC16(data, (uint)data.Length);
        }

        /// <summary>CRC-16/XMODEM of a text's UTF-8 bytes (the encoding of every text of
        /// this binding).</summary>
        public static ushort Crc16(string text)
        {
            if (text == null) throw new ArgumentNullException(nameof(text));
            return Crc16(Encoding.UTF8.GetBytes(text));
        }
    }

    /// <summary>
    /// A session with one scale:
    /// <code>
    /// using (var scale = new Scale("127.0.0.1", 5555)) {
    ///     scale.Probe();
    ///     scale.Push("PLU", lines);
    ///     foreach (string line in scale.Pull("PLU", 1, 100)) Console.WriteLine(line);
    /// }
    /// </code>
    /// Calls on one Scale from several threads run one after the other; Stop may be
    /// called from any thread, or from a handler, at any time. The first command
    /// probes the scale when Probe was not called. Nothing is printed: the packet
    /// trace goes only to Trace.
    /// </summary>
    public sealed class Scale : IDisposable
    {
        // The session, freed by the handle's release: on Dispose, or by its
        // finalizer when a Scale is dropped undisposed. A call holds a
        // reference, so a Dispose from another thread frees it only after.
        sealed class SessionHandle : SafeHandle
        {
            SessionHandle() : base(IntPtr.Zero, true) { }

            public override bool IsInvalid => handle == IntPtr.Zero;

            public static SessionHandle New()
            {
                var h = new SessionHandle();
                h.SetHandle(Native.scalelink_session_new());
                if (h.IsInvalid) throw new OutOfMemoryException("no memory for a scalelink session");
                return h;
            }

            protected override bool ReleaseHandle()
            {
                Native.scalelink_session_free(handle);
                return true;
            }
        }

        readonly SessionHandle session;
        readonly object turn = new object();
        readonly Native.ProgressFn progressThunk;
        readonly Native.TraceSink traceThunk;
        int disposed;
        bool probed;
        Exception failure;  // what a handler threw during the current call
        Action<string> trace;

        /// <summary>Scale type of the last probe (-1 before one).</summary>
        public int ScaleType { get; private set; } = -1;
        /// <summary>Reply status byte of the last probe, 102 for the usual scale (-1 before one).</summary>
        public int ProbeStatus { get; private set; } = -1;
        /// <summary>Called during Push, Pull, Delete and Report with the records done so far
        /// and the total when known (else 0). A handler that throws cancels the call, which
        /// then throws what the handler threw.</summary>
        public Action<long, long> Progress { get; set; }

        /// <summary>Connects to the scale at address:port (IPv4). timeoutMs, when above 0,
        /// is the time-out of connecting, sending and every reply (the library's default is
        /// 5000 ms). Throws ConnectionException, or BadInputException for an address or
        /// port that is not one.</summary>
        public Scale(string address, int port, int timeoutMs = 0)
        {
            if (address == null) throw new ArgumentNullException(nameof(address));
            session = SessionHandle.New();
            progressThunk = OnProgress;
            traceThunk = OnTrace;
            try
            {
                IntPtr s = session.DangerousGetHandle();
                Native.scalelink_set_progress(s, progressThunk, IntPtr.Zero);
                if (timeoutMs > 0) Check(Native.scalelink_set_timeouts(s, timeoutMs, timeoutMs, timeoutMs), s,
                                         "scalelink_set_timeouts");
                int result = Native.scalelink_open(s, Utf8.Text(address, "the address"), port);
                if (result == Native.BadInput) Check(result, s, "scalelink_open");
                if (result != Native.Ok) throw new ConnectionException(Message(s), result, "scalelink_open");
            }
            catch
            {
                session.Dispose();
                throw;
            }
        }

        /// <summary>Ends a call in progress on another thread and frees the session.
        /// Every later call but Dispose and Stop throws ObjectDisposedException.</summary>
        public void Dispose()
        {
            if (Interlocked.Exchange(ref disposed, 1) != 0) return;
            Cancel();
            session.Dispose();
        }

        /// <summary>Ends the call in progress after its current exchange (a wait for a reply
        /// ends at once); that call throws CancelledException. With no call in progress
        /// the next call is the one cancelled. Any thread, any time; nothing after Dispose.</summary>
        public void Stop()
        {
            if (Volatile.Read(ref disposed) == 0) Cancel();
        }

        void Cancel()
        {
            bool added = false;
            try
            {
                session.DangerousAddRef(ref added);
                Native.scalelink_cancel(session.DangerousGetHandle());
            }
            catch (ObjectDisposedException)
            {
            }
            finally
            {
                if (added) session.DangerousRelease();
            }
        }

        /// <summary>Where the packet trace of this Scale's calls goes, one line at a time;
        /// null (the default) traces nothing.</summary>
        public Action<string> Trace
        {
            get => trace;
            set => Run("scalelink_set_trace", false, s =>
            {
                trace = value;
                return Native.scalelink_set_trace(s, value == null ? null : traceThunk, IntPtr.Zero);
            });
        }

        /// <summary>Time-outs of the line in milliseconds, 1 to 600000 each.</summary>
        public void SetTimeouts(int receiveMs, int sendMs, int connectMs)
        {
            Run("scalelink_set_timeouts", false, s => Native.scalelink_set_timeouts(s, receiveMs, sendMs, connectMs));
        }

        static string Message(IntPtr s)
        {
            return Utf8.FromPointer(Native.scalelink_message(s));
        }

        static void Check(int result, IntPtr s, string function)
        {
            if (result >= 0) return;
            string message = Message(s);
            switch (result)
            {
                case Native.NoReply: throw new NoReplyException(message, result, function);
                case Native.ScaleError: throw new ScaleRefusedException(message, result, function);
                case Native.BadInput: throw new BadInputException(message, result, function);
                case Native.Cancelled: throw new CancelledException(message, result, function);
                default: throw new ScaleException(message, result, function);
            }
        }

        int OnProgress(IntPtr context, ulong done, ulong total)
        {
            Action<long, long> handler = Progress;
            if (handler == null || failure != null) return failure != null ? 1 : 0;
            try
            {
                handler((long)done, (long)total);
                return 0;
            }
            catch (Exception e)
            {
                failure = e;
                return 1;
            }
        }

        void OnTrace(IntPtr context, IntPtr line, uint length)
        {
            Action<string> sink = trace;
            if (sink == null || failure != null) return;
            try
            {
                sink(Utf8.FromPointer(line, length));
            }
            catch (Exception e)
            {
                failure = e;
                Native.scalelink_cancel(session.DangerousGetHandle());
            }
        }

        // Runs one call of the session under this Scale's turn: the session
        // kept alive for it, probed first when ready is set, what a handler
        // threw rethrown, and a failed result thrown with the session's
        // message.
        // The token of the Async call this thread runs: registered only while
        // the call holds its turn, so that it stops this call and no other.
        [ThreadStatic] static CancellationToken callToken;

        int Run(string function, bool ready, Func<IntPtr, int> call)
        {
            CancellationToken token = callToken;
            lock (turn)
            {
                if (Volatile.Read(ref disposed) != 0) throw new ObjectDisposedException(nameof(Scale));
                token.ThrowIfCancellationRequested();
                bool added = false;
                var gate = new object();
                bool ended = false, stopped = false;
                CancellationTokenRegistration registration = default(CancellationTokenRegistration);
                try
                {
                    session.DangerousAddRef(ref added);
                    IntPtr s = session.DangerousGetHandle();
                    if (token.CanBeCanceled)
                        registration = token.Register(() =>
                        {
                            lock (gate)
                            {
                                if (ended) return;
                                stopped = true;
                                Native.scalelink_cancel(s);
                            }
                        });
                    int result;
                    try
                    {
                        if (ready && !probed) ProbeOn(s);
                        failure = null;
                        result = call(s);
                    }
                    finally
                    {
                        lock (gate) ended = true;
                        registration.Dispose();
                        // A stop that came as the call ended would stop the next one: a
                        // call that sets nothing new clears it.
                        if (stopped) Native.scalelink_set_progress(s, progressThunk, IntPtr.Zero);
                    }
                    if (failure != null) throw Rethrown();
                    if (result == Native.Cancelled && stopped) throw new OperationCanceledException(token);
                    Check(result, s, function);
                    return result;
                }
                catch (CancelledException) when (stopped)
                {
                    throw new OperationCanceledException(token);  // the probe before the call
                }
                finally
                {
                    failure = null;
                    if (added) session.DangerousRelease();
                }
            }
        }

        // Runs a call on the thread pool with token as the stop of its library call.
        Task<T> Async<T>(Func<T> call, CancellationToken token)
        {
            if (token.IsCancellationRequested) return Task.FromCanceled<T>(token);
            return Task.Run(() =>
            {
                callToken = token;
                try
                {
                    return call();
                }
                finally
                {
                    callToken = default(CancellationToken);
                }
            }, token);
        }

        Task Async(Action call, CancellationToken token)
        {
            return Async(() =>
            {
                call();
                return true;
            }, token);
        }

        Exception Rethrown()
        {
            Exception e = failure;
            failure = null;
            return e;
        }

        void ProbeOn(IntPtr s)
        {
            Check(Native.scalelink_probe(s, out int type, out int status), s, "scalelink_probe");
            ScaleType = type;
            ProbeStatus = status;
            probed = true;
        }

        /// <summary>The strict scale type probe: returns the scale type (ProbeStatus has the
        /// reply's status byte). Commands probe on first use when this was not called.</summary>
        public int Probe()
        {
            Run("scalelink_probe", false, s =>
            {
                ProbeOn(s);
                return Native.Ok;
            });
            return ScaleType;
        }

        /// <summary>Writes lines of a master type in the form Pull gives, as many per request
        /// as one holds, and returns the records the scale acknowledged. Every line is
        /// checked first (lenient: its key only): a bad one throws BadInputException, naming
        /// the line and field, and nothing is sent.</summary>
        public long Push(string type, IEnumerable<string> lines, string delimiter = ",", bool lenient = false)
        {
            if (lines == null) throw new ArgumentNullException(nameof(lines));
            var text = new List<byte>();
            int number = 0;
            foreach (string line in lines)
            {
                ++number;
                if (line == null) throw new ArgumentNullException(nameof(lines), "line " + number + " is null");
                if (line.IndexOf('\n') >= 0 || line.IndexOf('\r') >= 0)
                    throw new BadInputException("line " + number + ": holds a line break (a text writes it <br>)");
                if (number > 1) text.Add((byte)'\n');
                text.AddRange(Utf8.Bytes(line, "line " + number));
            }
            return Push(type, text.ToArray(), delimiter, lenient);
        }

        /// <summary>Writes UTF-8 lines at "\n" ("\r\n" alike; empty lines and a byte-order
        /// mark skipped), as a file holds them; as Push of strings otherwise.</summary>
        public long Push(string type, byte[] text, string delimiter = ",", bool lenient = false)
        {
            if (text == null) throw new ArgumentNullException(nameof(text));
            int code = Records.FindType(type).Code;
            byte[] d = Utf8.Text(delimiter, "the delimiter");
            ulong written = 0;
            Run("scalelink_push", true,
                s => Native.scalelink_push(s, code, text, (UIntPtr)text.Length, d, lenient ? 1 : 0, out written));
            return (long)written;
        }

        /// <summary>Writes binary records of a master type (each of the type's RecordSize
        /// bytes), as many per request as one holds; returns the records acknowledged.</summary>
        public long PushRecords(string type, IEnumerable<byte[]> records)
        {
            if (records == null) throw new ArgumentNullException(nameof(records));
            RecordType t = Records.FindType(type);
            var data = new List<byte>();
            int count = 0;
            foreach (byte[] record in records)
            {
                ++count;
                if (record == null || record.Length != t.RecordSize)
                    throw new BadInputException("record " + count + " has " + (record == null ? 0 : record.Length) +
                                                " bytes; a " + t.Name + " record has " + t.RecordSize);
                data.AddRange(record);
            }
            byte[] bytes = data.ToArray();
            ulong written = 0;
            Run("scalelink_push_records", true,
                s => Native.scalelink_push_records(s, t.Code, bytes, (UIntPtr)count, out written));
            return (long)written;
        }

        /// <summary>The records with keys first to last, each in the form Push takes.</summary>
        public List<string> Pull(string type, uint first, uint last, string delimiter = ",")
        {
            var lines = new List<string>();
            Pull(type, first, last, (line, record) => lines.Add(line), delimiter);
            return lines;
        }

        /// <summary>Hands each record with keys first to last to each: its line in the form
        /// Push takes and its bytes. Returns the records read; a handler that throws ends
        /// the pull, which throws what it threw.</summary>
        public long Pull(string type, uint first, uint last, Action<string, byte[]> each, string delimiter = ",")
        {
            if (each == null) throw new ArgumentNullException(nameof(each));
            int code = Records.FindType(type).Code;
            byte[] d = Utf8.Text(delimiter, "the delimiter");
            Native.RecordFn fn = (context, line, length, record, size) =>
            {
                try
                {
                    byte[] bytes = new byte[(long)size];
                    if (bytes.Length > 0) Marshal.Copy(record, bytes, 0, bytes.Length);
                    each(Utf8.FromPointer(line, (long)length), bytes);
                    return 0;
                }
                catch (Exception e)
                {
                    failure = e;
                    return 1;
                }
            };
            ulong count = 0;
            Run("scalelink_pull", true, s => Native.scalelink_pull(s, code, first, last, d, fn, IntPtr.Zero, out count));
            GC.KeepAlive(fn);
            return (long)count;
        }

        /// <summary>Deletes exactly the records with keys first to last (each by its own key)
        /// and returns how many there were.</summary>
        public long Delete(string type, uint first, uint last)
        {
            int code = Records.FindType(type).Code;
            ulong deleted = 0;
            Run("scalelink_delete", true, s => Native.scalelink_delete(s, code, first, last, out deleted));
            return (long)deleted;
        }

        /// <summary>Empties the type's table on the scale.</summary>
        public void DeleteAll(string type)
        {
            int code = Records.FindType(type).Code;
            Run("scalelink_delete_all", true, s => Native.scalelink_delete_all(s, code));
        }

        /// <summary>A sales report (name or decimal type code) over record numbers first to
        /// last; each report index ends at its first reply without a record.</summary>
        public List<ReportLine> Report(string name, uint first = 1, uint last = 100, int selector = 0)
        {
            byte[] n = Utf8.Text(name, "the report name");
            var lines = new List<ReportLine>();
            Native.ReportFn fn = (context, row) =>
            {
                try
                {
                    var r = (Native.ReportLineRow)Marshal.PtrToStructure(row, typeof(Native.ReportLineRow));
                    lines.Add(new ReportLine
                    {
                        Columns = Utf8.FromPointer(r.columns),
                        Entry = Utf8.FromPointer(r.shown),
                        Record = r.record,
                        Lead = r.lead,
                        Selector = r.selector,
                        ReportIndex = r.report_index,
                    });
                    return 0;
                }
                catch (Exception e)
                {
                    failure = e;
                    return 1;
                }
            };
            Run("scalelink_report", true, s => Native.scalelink_report(s, n, first, last, selector, fn, IntPtr.Zero, out ulong count));
            GC.KeepAlive(fn);
            return lines;
        }

        /// <summary>Runs a text batch file and returns the record lines its reading and report
        /// sections deliver. mode: 0 PLU lines, 1 first line ignored, 3 "D:A" first, 4 section
        /// header first; -1 takes it from the first line. A ranged section that ends on the
        /// scale's "nothing left" ends normally.</summary>
        public List<string> Load(string path, int mode = -1)
        {
            byte[] p = Utf8.Text(path, "the path");
            var lines = new List<string>();
            Native.RecordFn fn = (context, line, length, record, size) =>
            {
                try
                {
                    lines.Add(Utf8.FromPointer(line, (long)length));
                    return 0;
                }
                catch (Exception e)
                {
                    failure = e;
                    return 1;
                }
            };
            Run("scalelink_load", true, s => Native.scalelink_load(s, p, mode, fn, IntPtr.Zero, out ulong count));
            GC.KeepAlive(fn);
            return lines;
        }

        /// <summary>Sends a binary packet file, one exchange per packet.</summary>
        public void LoadPackets(string path)
        {
            byte[] p = Utf8.Text(path, "the path");
            Run("scalelink_load_packets", true, s => Native.scalelink_load_packets(s, p));
        }

        // ---- Async variants ------------------------------------------------------
        //
        // Each runs its call on the thread pool (Task.Run) and returns at once. The
        // token stops the call: before its turn it never runs, during it the
        // library's call is cancelled after its current exchange (Stop), and the task
        // ends as Canceled once the library has returned, so the Scale is ready for
        // the next call. Calls on one Scale still take turns; Progress, Trace and the
        // handlers run on the pool thread.

        /// <summary>Probe on the thread pool.</summary>
        public Task<int> ProbeAsync(CancellationToken token = default(CancellationToken))
        {
            return Async(() => Probe(), token);
        }

        /// <summary>Push of lines on the thread pool.</summary>
        public Task<long> PushAsync(string type, IEnumerable<string> lines, string delimiter = ",", bool lenient = false,
                                    CancellationToken token = default(CancellationToken))
        {
            return Async(() => Push(type, lines, delimiter, lenient), token);
        }

        /// <summary>Push of UTF-8 lines on the thread pool.</summary>
        public Task<long> PushAsync(string type, byte[] text, string delimiter = ",", bool lenient = false,
                                    CancellationToken token = default(CancellationToken))
        {
            return Async(() => Push(type, text, delimiter, lenient), token);
        }

        /// <summary>PushRecords on the thread pool.</summary>
        public Task<long> PushRecordsAsync(string type, IEnumerable<byte[]> records,
                                           CancellationToken token = default(CancellationToken))
        {
            return Async(() => PushRecords(type, records), token);
        }

        /// <summary>Pull of lines on the thread pool.</summary>
        public Task<List<string>> PullAsync(string type, uint first, uint last, string delimiter = ",",
                                            CancellationToken token = default(CancellationToken))
        {
            return Async(() => Pull(type, first, last, delimiter), token);
        }

        /// <summary>Pull with a handler on the thread pool (the handler runs there).</summary>
        public Task<long> PullAsync(string type, uint first, uint last, Action<string, byte[]> each,
                                    string delimiter = ",", CancellationToken token = default(CancellationToken))
        {
            return Async(() => Pull(type, first, last, each, delimiter), token);
        }

        /// <summary>Delete on the thread pool.</summary>
        public Task<long> DeleteAsync(string type, uint first, uint last,
                                      CancellationToken token = default(CancellationToken))
        {
            return Async(() => Delete(type, first, last), token);
        }

        /// <summary>DeleteAll on the thread pool.</summary>
        public Task DeleteAllAsync(string type, CancellationToken token = default(CancellationToken))
        {
            return Async(() => DeleteAll(type), token);
        }

        /// <summary>Report on the thread pool.</summary>
        public Task<List<ReportLine>> ReportAsync(string name, uint first = 1, uint last = 100, int selector = 0,
                                                  CancellationToken token = default(CancellationToken))
        {
            return Async(() => Report(name, first, last, selector), token);
        }

        /// <summary>Load on the thread pool.</summary>
        public Task<List<string>> LoadAsync(string path, int mode = -1, CancellationToken token = default(CancellationToken))
        {
            return Async(() => Load(path, mode), token);
        }

        /// <summary>LoadPackets on the thread pool.</summary>
        public Task LoadPacketsAsync(string path, CancellationToken token = default(CancellationToken))
        {
            return Async(() => LoadPackets(path), token);
        }
    }
}
