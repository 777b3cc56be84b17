// A small wrapper over Native: a Scale owns one line (IDisposable), texts are
// .NET strings, and every failure throws a ScaleException carrying the
// library's result code.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Scalelink
{
    /// <summary>A failed call. Code is the library's result (-1, -2, -100, or 0 where 0 is
    /// the call's failure result); Function the export that gave it.</summary>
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

    /// <summary>Input refused before anything was sent.</summary>
    public class BadInputException : ScaleException
    {
        public BadInputException(string message, int code = Native.Failed, string function = "")
            : base(message, code, function) { }
    }

    /// <summary>The line could not be opened.</summary>
    public class ConnectionException : ScaleException
    {
        public ConnectionException(string message, int code, string function) : base(message, code, function) { }
    }

    /// <summary>Record types, texts and records offline.</summary>
    public static partial class Records
    {
        /// <summary>Encoding of the texts that cross the library's interface: the
        /// ANSI code page on Windows, UTF-8 elsewhere (the library's C locale).</summary>
        public static Encoding TextEncoding { get; set; } = DefaultEncoding();

        static Encoding DefaultEncoding()
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT) return new UTF8Encoding(false);
            try
            {
                return Encoding.GetEncoding(CultureInfo.CurrentCulture.TextInfo.ANSICodePage);
            }
            catch (Exception)
            {
                return new UTF8Encoding(false);
            }
        }

        /// <summary>A zero-terminated byte string of text.</summary>
        public static byte[] Text(string text)
        {
            byte[] bytes = TextEncoding.GetBytes(text);
            Array.Resize(ref bytes, bytes.Length + 1);
            return bytes;
        }

        /// <summary>The text of a zero-terminated byte string (or of its first length bytes).</summary>
        public static string FromText(byte[] bytes, int length = -1)
        {
            if (length < 0)
            {
                length = Array.IndexOf(bytes, (byte)0);
                if (length < 0) length = bytes.Length;
            }
            return TextEncoding.GetString(bytes, 0, length);
        }

        internal static string FromPointer(IntPtr text, int length = -1)
        {
            if (text == IntPtr.Zero) return "";
            if (length < 0)
            {
                length = 0;
                while (Marshal.ReadByte(text, length) != 0) ++length;
            }
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return TextEncoding.GetString(bytes);
        }

        internal delegate int ToRecordFn(byte[] text, uint textLen, byte[] bin, uint binLen, byte[] delimiter);
        internal delegate int ToTextFn(byte[] bin, uint binLen, byte[] text, uint textLen, byte[] delimiter, int flag);

        /// <summary>The converter pair of a type code and the width of its key.</summary>
        internal sealed class Converter
        {
            public int TypeCode;
            public ToRecordFn ToRecord;
            public ToTextFn ToText;
            public int KeyWidth;

            public Converter(int code, ToRecordFn toRecord, ToTextFn toText, int keyWidth)
            {
                TypeCode = code;
                ToRecord = toRecord;
                ToText = toText;
                KeyWidth = keyWidth;
            }
        }

        // Converters, the pairs of every record type: Converters.cs, generated from
        // the catalogue of record types.

        internal static Converter FindConverter(int typeCode)
        {
            foreach (Converter c in Converters)
                if (c.TypeCode == typeCode) return c;
            throw new BadInputException("no converters for type code " + typeCode);
        }

        /// <summary>The command header of a type name and an operation name (any letter
        /// case, as the command vocabulary spells them: "PLU", "Extra Text", "READ GE").</summary>
        public static CmdHeader Command(string type, string operation)
        {
            var header = new CmdHeader();
            byte[] text = Text(type + "," + operation);
            if (Native.StrToBinCmd(text, (uint)(text.Length - 1), ref header, 8, Text(",")) != 8)
                throw new BadInputException("unknown command \"" + type + "," + operation + "\"", Native.Failed,
                                            "StrToBinCmd");
            return header;
        }

        /// <summary>The binary record of one text line of a type.</summary>
        public static byte[] ToRecord(string type, string line, string delimiter = ",")
        {
            return ToRecord(FindConverter(Command(type, "WRITE").wType), line, delimiter);
        }

        internal static byte[] ToRecord(Converter converter, string line, string delimiter)
        {
            byte[] text = Text(line);
            byte[] record = new byte[4096];
            int n = converter.ToRecord(text, (uint)(text.Length - 1), record, (uint)record.Length, Text(delimiter));
            if (n <= 0) throw new BadInputException("the converter refused the line \"" + line + "\"", n, "StrToBin");
            Array.Resize(ref record, n);
            return record;
        }

        /// <summary>The text line of one binary record of a type, with its line end.</summary>
        public static string ToLine(string type, byte[] record, string delimiter = ",", int flag = 0)
        {
            Converter converter = FindConverter(Command(type, "WRITE").wType);
            byte[] text = new byte[1 << 16];
            int n = converter.ToText(record, (uint)record.Length, text, (uint)text.Length, Text(delimiter), flag);
            if (n < 0) throw new BadInputException("the converter refused a record of " + record.Length + " bytes", n,
                                                   "BinToStr");
            return FromText(text, n);
        }

        /// <summary>CRC-16/XMODEM of data.</summary>
        public static ushort Crc16(byte[] data)
        {
            return Native.CalcCRC16(data, (uint)data.Length);
        }
    }

    /// <summary>
    /// A line to one scale:
    /// <code>
    /// using (var scale = new Scale("127.0.0.1", 5555)) {
    ///     scale.Probe();
    ///     scale.Push("PLU", lines);
    ///     foreach (string line in scale.Pull("PLU", 1, 100)) Console.WriteLine(line);
    /// }
    /// </code>
    /// Commands on one Scale must not overlap; Stop may be called from any thread.
    /// </summary>
    public sealed class Scale : IDisposable
    {
        const int RequestBytes = 4096;
        const int PacketOverhead = 17;  // packet header and CRC
        const int UsualProbeStatus = 102;

        // One pair of callbacks for every line, alive as long as the process:
        // they find their Scale by line handle, which is chosen here.
        static readonly Native.Callback ProgressCallback = OnProgress;
        static readonly Native.Callback RecordCallback = OnRecord;
        static readonly Dictionary<int, Scale> Lines = new Dictionary<int, Scale>();
        static int nextHandle = 0x5D000000;

        readonly byte[] binOut = new byte[16384];
        readonly byte[] textOut = new byte[1 << 16];
        readonly StringBuilder message = new StringBuilder();
        Action<string> record;
        Exception failure;

        /// <summary>The line handle; 0 once disposed.</summary>
        public int Handle { get; private set; }
        /// <summary>Reply status byte of the last probe (-1 before one).</summary>
        public int ProbeStatus { get; private set; } = -1;
        /// <summary>Scale type of the last probe (-1 before one).</summary>
        public int ScaleType { get; private set; } = -1;
        /// <summary>Called with the exchange count after each exchange of a ranged command.</summary>
        public Action<int> Progress { get; set; }

        /// <summary>Opens the line to address:port (IPv4); throws ConnectionException.</summary>
        public Scale(string address, int port)
        {
            lock (Lines)
            {
                while (Lines.ContainsKey(nextHandle) || nextHandle == 0) ++nextHandle;
                Handle = nextHandle++;
                Lines[Handle] = this;
            }
            byte[] description = Records.Text("n:" + address + ":" + port.ToString(CultureInfo.InvariantCulture));
            if (Native.setup_line(description, ProgressCallback, RecordCallback, 0, Handle) == 0)
            {
                lock (Lines) Lines.Remove(Handle);
                Handle = 0;
                string why = message.ToString().TrimEnd('\r', '\n');
                throw new ConnectionException("cannot connect to " + address + ":" + port + (why.Length > 0 ? ": " + why : ""),
                                              0, "setup_line");
            }
        }

        /// <summary>Kills the line.</summary>
        public void Dispose()
        {
            if (Handle == 0) return;
            Native.kill_line(Handle);
            lock (Lines) Lines.Remove(Handle);
            Handle = 0;
        }

        static Scale Find(int line)
        {
            lock (Lines) return Lines.TryGetValue(line, out Scale s) ? s : null;
        }

        static void OnProgress(int line, IntPtr text, int value)
        {
            Scale s = Find(line);
            if (s == null) return;
            if (value == 0)
            {
                s.message.Append(Records.FromPointer(text));
                return;
            }
            if (s.Progress == null || s.failure != null) return;
            try
            {
                s.Progress(int.Parse(Records.FromPointer(text), CultureInfo.InvariantCulture));
            }
            catch (Exception e)
            {
                s.failure = e;
                Native.Set_Active(line, false);
            }
        }

        static void OnRecord(int line, IntPtr text, int value)
        {
            Scale s = Find(line);
            if (s == null || s.record == null || s.failure != null || value <= 0) return;
            try
            {
                s.record(Records.FromPointer(text));
            }
            catch (Exception e)
            {
                s.failure = e;
                Native.Set_Active(line, false);
            }
        }

        int Live()
        {
            if (Handle == 0) throw new ObjectDisposedException("Scale");
            return Handle;
        }

        int Ready()
        {
            int line = Live();
            if (ProbeStatus < 0) Probe();
            return line;
        }

        // Runs one library call with a record handler; rethrows what a handler
        // threw and sets the line active again after a Stop.
        int Call(Action<string> onRecord, Func<int> call)
        {
            record = onRecord;
            failure = null;
            int result;
            try
            {
                result = call();
            }
            finally
            {
                record = null;
                Native.Set_Active(Handle, true);
            }
            if (failure != null)
            {
                Exception e = failure;
                failure = null;
                throw e;
            }
            return result;
        }

        static void Throw(int code, string function, string what)
        {
            string where = what + " (" + function + ")";
            if (code == Native.NoReply) throw new NoReplyException(where + ": no reply from the scale", code, function);
            if (code == Native.ScaleError)
                throw new ScaleRefusedException(where + ": the scale answered with an error", code, function);
            throw new ScaleException(where + ": failed with result " + code, code, function);
        }

        static void AddLines(string text, List<string> lines)
        {
            foreach (string l in text.Split('\n'))
            {
                string line = l.TrimEnd('\r');
                if (line.Length > 0) lines.Add(line);
            }
        }

        // Keys are read by the library as signed 32-bit numbers.
        static string KeyText(uint key)
        {
            return unchecked((int)key).ToString(CultureInfo.InvariantCulture);
        }

        /// <summary>Asks the scale for its type and returns it; also fills the library's
        /// record type table, which every command needs (commands probe on first use).</summary>
        public int Probe()
        {
            int line = Live();
            int status = Native.Check_Scale_type(line);
            if (status <= 0) throw new NoReplyException("the scale did not answer the type probe", status, "Check_Scale_type");
            ProbeStatus = status;
            // The library keeps the scale type in the line but returns only the
            // status byte: ask once more as it asks.
            ScaleType = status == UsualProbeStatus ? AskScaleType(line) : 0;
            return ScaleType;
        }

        static int AskScaleType(int line)
        {
            DateTime now = DateTime.Now;
            // Probe packet: start byte, wLength 14, wCount 1, wSize 6, byLead 0,
            // wType 238, wCtrl 255, wParam 1, byParam 1, date and time, CRC.
            byte[] packet = { 2, 14, 0, 1, 0, 6, 0, 0, 238, 0, 255, 0, 1, 0, 1, (byte)now.Day, (byte)now.Month,
                              (byte)(now.Year - 2000), (byte)now.Hour, (byte)now.Minute, (byte)now.Second, 0, 0 };
            byte[] covered = new byte[20];
            Array.Copy(packet, 1, covered, 0, 20);
            ushort crc = Native.CalcCRC16(covered, 20);
            packet[21] = (byte)(crc >> 8);
            packet[22] = (byte)crc;
            if (Native.send_data(line, packet, packet.Length) != packet.Length)
                throw new ScaleException("the scale type probe was not sent", 0, "send_data");
            // The reply: a status byte, then a packet of wLength + 9 bytes.
            var reply = new List<byte>();
            byte[] buffer = new byte[256];
            while (reply.Count < 4 || reply.Count < 10 + (reply[2] | reply[3] << 8))
            {
                int n = Native.recv_data(line, buffer, buffer.Length);
                if (n <= 0) throw new NoReplyException("no reply to the scale type probe", Native.NoReply, "recv_data");
                for (int i = 0; i < n; ++i) reply.Add(buffer[i]);
                if (reply.Count > RequestBytes) break;
            }
            if (reply[0] != UsualProbeStatus || reply.Count < 13) return 0;
            return ((reply[11] | reply[12] << 8) & 0xFF0) >> 4;
        }

        /// <summary>Writes text lines of a master-data type, as many per exchange as one
        /// request holds; every line is converted before anything is sent.</summary>
        public int Push(string type, IEnumerable<string> lines, string delimiter = ",")
        {
            CmdHeader command = Records.Command(type, "WRITE");
            Records.Converter converter = Records.FindConverter(command.wType);
            var records = new List<byte[]>();
            foreach (string line in lines) records.Add(Records.ToRecord(converter, line, delimiter));
            int handle = Ready();
            int size = records.Count > 0 ? records[0].Length : 0;
            int perRequest = size > 0 ? Math.Max(1, RequestBytes / (size + PacketOverhead)) : 1;
            byte[] comma = Records.Text(",");
            for (int first = 0; first < records.Count; first += perRequest)
            {
                int count = Math.Min(perRequest, records.Count - first);
                byte[] data = new byte[count * size];
                for (int i = 0; i < count; ++i) Array.Copy(records[first + i], 0, data, i * size, size);
                int result = Call(null, () => Native.ProcBinStream(ref command, data, data.Length, count, binOut,
                                                                    binOut.Length, textOut, textOut.Length, handle,
                                                                    comma));
                if (result < 0) Throw(result, "ProcBinStream", "writing records " + (first + 1) + " to " + (first + count));
            }
            return records.Count;
        }

        int RunText(CmdHeader command, string text, string delimiter, Action<string> onRecord)
        {
            int line = Ready();
            byte[] t = Records.Text(text), d = Records.Text(delimiter), separator = Records.Text("\n");
            return Call(onRecord, () => Native.ProcStrStream(ref command, t, t.Length - 1, binOut, binOut.Length,
                                                              textOut, textOut.Length, line, 0, separator, d));
        }

        void ReadRange(string type, uint first, uint last, string delimiter, Action<string> sink)
        {
            CmdHeader command = Records.Command(type, "READ GE");
            Records.Converter converter = Records.FindConverter(command.wType);
            uint largest = converter.KeyWidth >= 4 ? 0xFFFFFFFFu : (1u << (8 * converter.KeyWidth)) - 1;
            if (first > last || last > largest)
                throw new BadInputException("keys of " + type + " run from 0 to " + largest);
            int result = RunText(command, KeyText(first) + delimiter + KeyText(last), delimiter, sink);
            // The scale's "nothing at or after this key" ends a range.
            if (result < 0 && result != Native.ScaleError) Throw(result, "ProcStrStream", "reading " + type + " records");
        }

        uint Key(Records.Converter converter)
        {
            uint key = 0;
            for (int i = 0; i < converter.KeyWidth; ++i) key |= (uint)binOut[i] << (8 * i);
            return key;
        }

        /// <summary>The records with keys first to last as text lines without line ends.</summary>
        public List<string> Pull(string type, uint first, uint last, string delimiter = ",")
        {
            var lines = new List<string>();
            ReadRange(type, first, last, delimiter, text => AddLines(text, lines));
            return lines;
        }

        /// <summary>Deletes exactly the records with keys first to last and returns how many
        /// there were (each key by itself: a scale's ranged delete takes the next record
        /// after a missing key, even past the range).</summary>
        public int Delete(string type, uint first, uint last)
        {
            CmdHeader command = Records.Command(type, "DELETE");
            Records.Converter converter = Records.FindConverter(command.wType);
            var keys = new List<uint>();
            ReadRange(type, first, last, ",", text => keys.Add(Key(converter)));
            if (converter.KeyWidth == 0) keys = new List<uint> { 0 };
            foreach (uint key in keys)
            {
                bool removed = false;
                int result = RunText(command, KeyText(key) + "," + KeyText(key), ",", text => removed = Key(converter) == key);
                if (result < 0) Throw(result, "ProcStrStream", "deleting " + type + " key " + key);
                if (!removed && converter.KeyWidth > 0)
                    throw new ScaleException("deleting " + type + " key " + key + ": the scale removed another record",
                                             result, "ProcStrStream");
            }
            return keys.Count;
        }

        /// <summary>Empties the type's table on the scale.</summary>
        public void DeleteAll(string type)
        {
            CmdHeader command = Records.Command(type, "DELETE ALL");
            int result = RunText(command, type + ",DELETE ALL,0,0,0,0", ",", null);
            if (result < 0) Throw(result, "ProcStrStream", "deleting every " + type + " record");
        }

        /// <summary>A sales report over record numbers first to last as text lines (the
        /// report prefix "1,selector,index" first).</summary>
        public List<string> Report(string name, int first = 1, int last = 100, int selector = 0, string delimiter = ",")
        {
            if (first < 0 || last < first) throw new BadInputException("not a range of record numbers");
            CmdHeader command = Records.Command(name, "READ GE");
            int line = Ready();
            var lines = new List<string>();
            byte[] reportName = Records.Text(name), d = Records.Text(delimiter), separator = Records.Text("\n");
            byte[] parameters = Records.Text(string.Join(delimiter, first.ToString(CultureInfo.InvariantCulture),
                                                         last.ToString(CultureInfo.InvariantCulture), "0",
                                                         selector.ToString(CultureInfo.InvariantCulture)));
            int result = Call(text => AddLines(text, lines),
                              () => Native.ProcStrStream_Report(ref command, reportName, parameters, parameters.Length - 1,
                                                                binOut, binOut.Length, textOut, textOut.Length, line,
                                                                0, separator, d));
            // A report index past its last record may end on the scale's error reply.
            if (result < 0 && result != Native.ScaleError) Throw(result, "ProcStrStream_Report", "reading the " + name);
            return lines;
        }

        /// <summary>Runs a text batch file in a file mode (0 PLU lines, 1 first line
        /// ignored, 3 "D:A" first, 4 section header first) and returns the record lines
        /// a reading section delivers. A reading section that runs to the end of the
        /// scale's records ends normally.</summary>
        public List<string> Load(string path, int fileMode)
        {
            int line = Ready();
            var lines = new List<string>();
            byte[] file = Records.Text(path);
            int result = Call(text => { if (!text.StartsWith("[", StringComparison.Ordinal)) AddLines(text, lines); },
                              () => Native.LoadTxtFile(file, line, ScaleType, fileMode));
            if (result < 0 && result != Native.ScaleError) Throw(result, "LoadTxtFile", "loading " + path);
            return lines;
        }

        /// <summary>Sends a binary packet file, one exchange per packet.</summary>
        public void LoadPackets(string path)
        {
            int line = Ready();
            if (!File.Exists(path)) throw new BadInputException("no packet file " + path);
            byte[] file = Records.Text(path);
            int result = Call(null, () => Native.LoadBinFile(file, line, 6, 0));
            if (result < 0) Throw(result, "LoadBinFile", "loading " + path);
        }

        /// <summary>Stops a running ranged command on this line, from any thread or a
        /// Progress handler; the command then throws NoReplyException.</summary>
        public void Stop()
        {
            if (Handle != 0) Native.Set_Active(Handle, false);
        }
    }
}
