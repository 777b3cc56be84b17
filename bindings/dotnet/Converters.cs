// The converter exports of the record types. Generated from the library's catalogue of record types
// (src/protocol/catalogue.cpp) by tools/catalogue; do not edit.
using System.Runtime.InteropServices;

namespace Scalelink
{
    public static partial class Native
    {
        // Master-data and memory block converters: the record size or the text length, -1 on failure.
        [DllImport(Library, EntryPoint = "StrToBinAdv", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinAdv([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrAdv", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrAdv([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinBRAM", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinBRAM([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrBRAM", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrBRAM([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinDiscount", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinDiscount([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrDiscount", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrDiscount([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinDte", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinDte([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrDte", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrDte([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinEan", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinEan([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrEan", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrEan([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinExt", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinExt([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrExt", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrExt([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinGnl", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinGnl([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrGnl", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrGnl([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinGroup", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinGroup([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrGroup", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrGroup([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinHeadFoot", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinHeadFoot([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrHeadFoot", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrHeadFoot([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinKeyConfig", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinKeyConfig([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrKeyConfig", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrKeyConfig([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinLblFmt", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinLblFmt([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrLblFmt", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrLblFmt([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinMsg", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinMsg([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrMsg", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrMsg([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinPlu", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinPlu([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrPlu", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrPlu([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinPsk", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinPsk([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrPsk", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrPsk([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinSpecOff", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinSpecOff([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrSpecOff", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrSpecOff([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinStore", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinStore([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrStore", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrStore([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinTare", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinTare([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrTare", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrTare([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinVat", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinVat([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrVat", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrVat([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinVendor", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinVendor([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrVendor", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrVendor([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        // Second scale family stubs: touch nothing and return 0.
        [DllImport(Library, EntryPoint = "StrToBinAdv_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinAdv_ZEMA([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrAdv_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrAdv_ZEMA([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "StrToBinDte_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinDte_ZEMA([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrDte_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrDte_ZEMA([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "StrToBinEan_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinEan_ZEMA([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrEan_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrEan_ZEMA([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "StrToBinExt_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinExt_ZEMA([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrExt_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrExt_ZEMA([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "StrToBinGnl_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinGnl_ZEMA([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrGnl_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrGnl_ZEMA([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "StrToBinMsg_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinMsg_ZEMA([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrMsg_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrMsg_ZEMA([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "StrToBinPlu_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinPlu_ZEMA([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrPlu_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrPlu_ZEMA([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "StrToBinPsk_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinPsk_ZEMA([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrPsk_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrPsk_ZEMA([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "StrToBinTare_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinTare_ZEMA([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrTare_ZEMA", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrTare_ZEMA([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter);

        // Report converters: report requests and report replies; the flag of BinToStr is the line whose report prefix heads each line.
        [DllImport(Library, EntryPoint = "StrToBinPluSale_Report282", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinPluSale_Report282([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrPluSale_Report282", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrPluSale_Report282([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinPluTotal_Report283", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinPluTotal_Report283([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrPluTotal_Report283", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrPluTotal_Report283([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinDiscount_Report284", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinDiscount_Report284([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrDiscount_Report284", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrDiscount_Report284([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinDepartment_Report285", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinDepartment_Report285([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrDepartment_Report285", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrDepartment_Report285([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinDepart_Time_Report286", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinDepart_Time_Report286([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrDepart_Time_Report286", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrDepart_Time_Report286([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinTime_Report287", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinTime_Report287([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrTime_Report287", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrTime_Report287([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinCheckOut_Report288", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinCheckOut_Report288([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrCheckOut_Report288", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrCheckOut_Report288([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinCancel_Report290", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinCancel_Report290([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrCancel_Report290", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrCancel_Report290([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinVendor_Report291", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinVendor_Report291([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrVendor_Report291", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrVendor_Report291([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinDay_Time_Report293", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinDay_Time_Report293([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrDay_Time_Report293", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrDay_Time_Report293([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinMonth_Time_Report294", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinMonth_Time_Report294([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrMonth_Time_Report294", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrMonth_Time_Report294([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);

        [DllImport(Library, EntryPoint = "StrToBinYear_Time_Report295", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int StrToBinYear_Time_Report295([In] byte[] text, uint textLen, [Out] byte[] bin, uint binLen, [In] byte[] delimiter);

        [DllImport(Library, EntryPoint = "BinToStrYear_Time_Report295", CallingConvention = Convention, ExactSpelling = true)]
        public static extern int BinToStrYear_Time_Report295([In] byte[] bin, uint binLen, [Out] byte[] text, uint textLen, [In] byte[] delimiter, int flag);
    }
}
