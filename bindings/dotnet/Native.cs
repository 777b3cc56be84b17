// P/Invoke declarations of every C export of scalelink (libscalelink.so,
// scalelink.dll); those of the record converters are in Converters.cs,
// generated from the catalogue of record types. ReplaceString and
// Get_Ticket_String return a C++ std::string, which no other runtime can
// receive, and are left out.
//
// Marshalling: texts and records are byte arrays (zero-terminated where the
// C side reads a text, UTF-8 throughout: Records.Text); output buffers are [Out] byte arrays
// with their length passed beside them; the command header is a packed
// 8-byte struct passed by reference; C booleans are one byte.
using System;
using System.Runtime.InteropServices;

namespace Scalelink
{
    /// <summary>The 8-byte command header: type code and operation (bits 0-3 of wCtrl).</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 1)]
    public struct CmdHeader
    {
        public byte byLead;
        public ushort wType;
        public ushort wCtrl;
        public ushort wParam;
        public byte byParam;
    }

    public static partial class Native
    {
        /// <summary>Resolved as libscalelink.so on Linux and scalelink.dll on Windows.</summary>
        public const string Library = "scalelink";

        /// <summary>
        /// The exports' calling convention: Winapi is stdcall on Windows (what the
        /// 32-bit DLL exports; 64-bit Windows has a single convention) and cdecl
        /// elsewhere, as SCALELINK_CALL in scalelink.h.
        /// </summary>
        public const CallingConvention Convention = CallingConvention.Winapi;

        /// <summary>
        /// Progress and record callback, C calling convention on every platform.
        /// The text is valid only during the call. The library keeps the delegate
        /// until the line is killed: keep it referenced for that long.
        /// </summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void Callback(int line, IntPtr text, int value);

        public const int Failed = -1;
        public const int ScaleError = -2;
        public const int NoReply = -100;

        // The converter exports of the record types: Converters.cs, generated from
        // the catalogue of record types.

        // Command text: "TYPE NAME<d>OPERATION NAME" to a header and back.
        [DllImport(Library, EntryPoint = "StrToBinCmd", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinCmd([In] byte[] text, uint textLen, ref CmdHeader header, uint headerLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "StrToBinCmd_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinCmd_ZEMA([In] byte[] text, uint textLen, ref CmdHeader header, uint headerLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrCmd", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrCmd([In] byte[] header, uint headerLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        // Command processors: results as in scalelink.h (-1 failure, -2 scale error, -100 no reply).
        [DllImport(Library, EntryPoint = "ProcBinStream", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int ProcBinStream(ref CmdHeader command, [In] byte[] data, int dataLen, int recordCount, [Out] byte[] binOut, int binOutLen, [Out] byte[] textOut, int textOutLen, int line, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "ProcStrStream", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int ProcStrStream(ref CmdHeader command, [In] byte[] text, int textLen, [Out] byte[] binOut, int binOutLen, [Out] byte[] textOut, int textOutLen, int line, int reserved, [In] byte[] recordSeparator, [In] byte[] fieldDelimiter);

        [DllImport(Library, EntryPoint = "ProcStrStream_BRAM", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int ProcStrStream_BRAM(ref CmdHeader command, [In] byte[] text, int textLen, [Out] byte[] binOut, int binOutLen, [Out] byte[] textOut, int textOutLen, int line, int reserved, [In] byte[] recordSeparator, [In] byte[] fieldDelimiter);

        [DllImport(Library, EntryPoint = "ProcStrStream_Report", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int ProcStrStream_Report(ref CmdHeader command, [In] byte[] reportName, [In] byte[] text, int textLen, [Out] byte[] binOut, int binOutLen, [Out] byte[] textOut, int textOutLen, int line, int reserved, [In] byte[] recordSeparator, [In] byte[] fieldDelimiter);

        // Lines.
        [DllImport(Library, EntryPoint = "setup_line", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int setup_line([In] byte[] description, Callback progress, Callback record, int reserved, int handle);

        [DllImport(Library, EntryPoint = "send_data", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int send_data(int line, [In] byte[] data, int length);

        [DllImport(Library, EntryPoint = "recv_data", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int recv_data(int line, [Out] byte[] buffer, int size);

        [DllImport(Library, EntryPoint = "close_line", CallingConvention = Convention, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool close_line(int line);

        [DllImport(Library, EntryPoint = "kill_line", CallingConvention = Convention, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool kill_line(int line);

        [DllImport(Library, EntryPoint = "Set_Active", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int Set_Active(int line, [MarshalAs(UnmanagedType.U1)] bool active);

        [DllImport(Library, EntryPoint = "Get_Scale_type", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int Get_Scale_type(int line);

        [DllImport(Library, EntryPoint = "Set_Timeouts", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int Set_Timeouts(int line, int receiveMs, int sendMs, int connectMs);

        // Batch files.
        [DllImport(Library, EntryPoint = "LoadTxtFile", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int LoadTxtFile([In] byte[] fileName, int line, int scaleType, int fileMode);

        [DllImport(Library, EntryPoint = "LoadBinFile", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int LoadBinFile([In] byte[] fileName, int line, int fileKind, int reserved);

        [DllImport(Library, EntryPoint = "ProcFile", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int ProcFile([In] byte[] fileName, int line, int value, int fileMode);

        // Utilities.
        [DllImport(Library, EntryPoint = "CalcCRC16", CallingConvention = Convention, ExactSpelling = true)]
        public static extern ushort CalcCRC16([In] byte[] data, uint length);

        [DllImport(Library, EntryPoint = "Check_Scale_type", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int Check_Scale_type(int line);

        [DllImport(Library, EntryPoint = "ping", CallingConvention = Convention, ExactSpelling = true)]
        [return: MarshalAs(UnmanagedType.U1)]
        public static extern bool ping([In] byte[] address, int timeoutMs);

        /// <summary>
        /// Packet trace sink: (context, line, length); the line is valid only
        /// during the call. Keep the delegate referenced while it is installed.
        /// </summary>
        [UnmanagedFunctionPointer(Convention)]
        public delegate void TraceSink(IntPtr context, IntPtr line, uint length);

        [DllImport(Library, EntryPoint = "Set_Trace", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int Set_Trace(TraceSink sink, IntPtr context);

        // ---- The client interface: sessions, checked lines, push, pull,
        // delete and reports. Texts are UTF-8 on every platform (zero-terminated
        // byte arrays where the C side reads a text); results are the codes
        // below or the ones above; scalelink_message says what failed.

        public const int Ok = 0;
        public const int BadInput = -3;
        public const int Cancelled = -4;

        /// <summary>A record type of the catalogue (scalelink_type), read with Marshal.PtrToStructure.</summary>
        [StructLayout(LayoutKind.Sequential)]
        public struct TypeRow
        {
            public IntPtr name;
            public int code;
            public int kind;
            public int field_count;
            public int columns;
            public int key_width;
            public int record_size;
            public int records_per_request;
            public int reserved;
        }

        /// <summary>A field of a record type (scalelink_field).</summary>
        [StructLayout(LayoutKind.Sequential)]
        public struct FieldRow
        {
            public long min;
            public long max;
            public IntPtr name;
            public IntPtr choices;
            public int kind;
            public int column;
            public int decimals;
            public int max_chars;
            public int printed;
            public int reserved;
        }

        /// <summary>One line of a sales report (scalelink_report_line).</summary>
        [StructLayout(LayoutKind.Sequential)]
        public struct ReportLineRow
        {
            public IntPtr columns;
            public IntPtr shown;  // what the line shows: an item, label, hour or slot
            public long record;
            public int lead;
            public int selector;
            public int report_index;
            public int reserved;
        }

        /// <summary>Progress: (context, done, total); nonzero cancels.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int ProgressFn(IntPtr context, ulong done, ulong total);

        /// <summary>One pulled record: (context, line, length, record, size); nonzero stops.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int RecordFn(IntPtr context, IntPtr line, UIntPtr length, IntPtr record, UIntPtr size);

        /// <summary>One report line (a scalelink_report_line*); nonzero stops.</summary>
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int ReportFn(IntPtr context, IntPtr line);

        [DllImport(Library, EntryPoint = "scalelink_type_count", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_type_count();

        [DllImport(Library, EntryPoint = "scalelink_type_at", CallingConvention = Convention, ExactSpelling = true)]
        public static extern IntPtr scalelink_type_at(int index);

        [DllImport(Library, EntryPoint = "scalelink_type_find", CallingConvention = Convention, ExactSpelling = true)]
        public static extern IntPtr scalelink_type_find([In] byte[] name);

        [DllImport(Library, EntryPoint = "scalelink_field_at", CallingConvention = Convention, ExactSpelling = true)]
        public static extern IntPtr scalelink_field_at(int type_code, int index);

        [DllImport(Library, EntryPoint = "scalelink_result_text", CallingConvention = Convention, ExactSpelling = true)]
        public static extern IntPtr scalelink_result_text(int result);

        [DllImport(Library, EntryPoint = "scalelink_check_line", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_check_line(int type_code, [In] byte[] line, UIntPtr length, [In] byte[] delimiter, int flags);

        [DllImport(Library, EntryPoint = "scalelink_line_to_record", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_line_to_record(int type_code, [In] byte[] line, UIntPtr length, [In] byte[] delimiter, [Out] byte[] record, UIntPtr capacity);

        [DllImport(Library, EntryPoint = "scalelink_record_to_line", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_record_to_line(int type_code, [In] byte[] record, UIntPtr size, [In] byte[] delimiter, [Out] byte[] line, UIntPtr capacity);

        [DllImport(Library, EntryPoint = "scalelink_session_new", CallingConvention = Convention, ExactSpelling = true)]
        public static extern IntPtr scalelink_session_new();

        [DllImport(Library, EntryPoint = "scalelink_session_free", CallingConvention = Convention, ExactSpelling = true)]
        public static extern void scalelink_session_free(IntPtr session);

        [DllImport(Library, EntryPoint = "scalelink_message", CallingConvention = Convention, ExactSpelling = true)]
        public static extern IntPtr scalelink_message(IntPtr session);

        [DllImport(Library, EntryPoint = "scalelink_set_timeouts", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_set_timeouts(IntPtr session, int receive_ms, int send_ms, int connect_ms);

        [DllImport(Library, EntryPoint = "scalelink_set_trace", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_set_trace(IntPtr session, TraceSink sink, IntPtr context);

        [DllImport(Library, EntryPoint = "scalelink_set_progress", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_set_progress(IntPtr session, ProgressFn fn, IntPtr context);

        [DllImport(Library, EntryPoint = "scalelink_open", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_open(IntPtr session, [In] byte[] address, int port);

        [DllImport(Library, EntryPoint = "scalelink_probe", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_probe(IntPtr session, out int scale_type, out int status);

        [DllImport(Library, EntryPoint = "scalelink_close", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_close(IntPtr session);

        [DllImport(Library, EntryPoint = "scalelink_cancel", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_cancel(IntPtr session);

        [DllImport(Library, EntryPoint = "scalelink_push", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_push(IntPtr session, int type_code, [In] byte[] text, UIntPtr length, [In] byte[] delimiter, int flags, out ulong written);

        [DllImport(Library, EntryPoint = "scalelink_push_records", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_push_records(IntPtr session, int type_code, [In] byte[] records, UIntPtr count, out ulong written);

        [DllImport(Library, EntryPoint = "scalelink_pull", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_pull(IntPtr session, int type_code, uint from, uint to, [In] byte[] delimiter, RecordFn fn, IntPtr context, out ulong count);

        [DllImport(Library, EntryPoint = "scalelink_delete", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_delete(IntPtr session, int type_code, uint from, uint to, out ulong deleted);

        [DllImport(Library, EntryPoint = "scalelink_delete_all", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_delete_all(IntPtr session, int type_code);

        [DllImport(Library, EntryPoint = "scalelink_report", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_report(IntPtr session, [In] byte[] name, uint from, uint to, int selector, ReportFn fn, IntPtr context, out ulong lines);

        [DllImport(Library, EntryPoint = "scalelink_load", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_load(IntPtr session, [In] byte[] path, int mode, RecordFn fn, IntPtr context, out ulong lines);

        [DllImport(Library, EntryPoint = "scalelink_load_packets", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int scalelink_load_packets(IntPtr session, [In] byte[] path);
    }
}
