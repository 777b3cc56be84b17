#!/usr/bin/env python3
"""Checks scalelink.dll's tables: check_dll.py OBJDUMP DLL LINK_DEF

- it imports only Windows' own DLLs (the compiler's runtime is linked in, and
  the ICMP service is bound by the first echo, not imported);
- the Windows version its PE header names (operating system and subsystem) is
  at least the one its imports need: a function that came with Vista must not
  be imported by a DLL that claims to run on NT 4.0;
- its export names are exactly those of the link .def, none with an @N suffix.
"""

import re
import subprocess
import sys

WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "advapi32.dll", "user32.dll", "ntdll.dll"}

# The first Windows version of the functions a MinGW-built DLL may import
# that are newer than Windows 2000 (5.0); anything not listed is older.
_SINCE = {
    (5, 1): "AddVectoredExceptionHandler RemoveVectoredExceptionHandler GetModuleHandleExA GetModuleHandleExW "
            "GetNativeSystemInfo AttachConsole IsWow64Process RtlCaptureStackBackTrace InitializeSListHead "
            "InterlockedPushEntrySList InterlockedPopEntrySList getaddrinfo freeaddrinfo getnameinfo GetAddrInfoW "
            "FreeAddrInfoW GetNameInfoW",
    (5, 2): "FlsAlloc FlsFree FlsGetValue FlsSetValue GetThreadId GetProcessIdOfThread",
    (6, 0): "GetTickCount64 InitOnceExecuteOnce InitOnceBeginInitialize InitOnceComplete InitOnceInitialize "
            "InitializeSRWLock AcquireSRWLockExclusive AcquireSRWLockShared ReleaseSRWLockExclusive "
            "ReleaseSRWLockShared InitializeConditionVariable SleepConditionVariableCS SleepConditionVariableSRW "
            "WakeConditionVariable WakeAllConditionVariable InitializeCriticalSectionEx CreateEventExA "
            "CreateEventExW CreateMutexExA CreateMutexExW CreateSemaphoreExA CreateSemaphoreExW "
            "GetFileInformationByHandleEx SetFileInformationByHandle GetFinalPathNameByHandleA "
            "GetFinalPathNameByHandleW CreateSymbolicLinkA CreateSymbolicLinkW QueryFullProcessImageNameA "
            "QueryFullProcessImageNameW GetLocaleInfoEx LCIDToLocaleName LocaleNameToLCID "
            "GetUserDefaultLocaleName CompareStringEx LCMapStringEx GetErrorMode CancelIoEx "
            "GetQueuedCompletionStatusEx SetFileCompletionNotificationModes FlushProcessWriteBuffers "
            "GetCurrentProcessorNumber GetDynamicTimeZoneInformation inet_pton inet_ntop InetPtonA InetPtonW "
            "InetNtopA InetNtopW WSAPoll WSAConnectByNameA WSAConnectByNameW GetAddrInfoExA GetAddrInfoExW "
            "if_nametoindex if_indextoname",
    (6, 1): "TryAcquireSRWLockExclusive TryAcquireSRWLockShared GetCurrentProcessorNumberEx GetThreadGroupAffinity "
            "SetThreadGroupAffinity GetActiveProcessorCount GetLogicalProcessorInformationEx "
            "QueryUnbiasedInterruptTime",
    (6, 2): "GetSystemTimePreciseAsFileTime WaitOnAddress WakeByAddressSingle WakeByAddressAll CreateFile2 "
            "GetOverlappedResultEx GetCurrentThreadStackLimits PrefetchVirtualMemory",
    (10, 0): "SetThreadDescription GetThreadDescription",
}
FIRST_VERSION = {name: version for version, names in _SINCE.items() for name in names.split()}


def header_version(dump, field):
    """(major, minor) of a version field of objdump -p, e.g. 'OSystem'."""
    major = re.search(r"^Major%sVersion\s+(\d+)" % field, dump, re.M)
    minor = re.search(r"^Minor%sVersion\s+(\d+)" % field, dump, re.M)
    return (int(major.group(1)), int(minor.group(1))) if major and minor else None


def imported_functions(dump):
    """Names of the imported functions, from objdump -p's import tables."""
    names = []
    in_table = False
    for line in dump.splitlines():
        if re.match(r"\s*DLL Name:", line):
            in_table = True
        elif in_table:
            m = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)\s*$", line)
            if m:
                names.append(m.group(1))
            elif not line.strip():
                in_table = False
    return names


def version_faults(dump):
    faults = []
    functions = imported_functions(dump)
    if not functions:
        return ["no imported functions found in the import tables"], None
    needed = max([(5, 0)] + [FIRST_VERSION[f] for f in functions if f in FIRST_VERSION])
    newest = sorted(f for f in functions if FIRST_VERSION.get(f) == needed)
    for field, what in (("OSystem", "operating system"), ("Subsystem", "subsystem")):
        claimed = header_version(dump, field)
        if claimed is None:
            faults.append("no %s version in the PE header" % what)
        elif claimed < needed:
            faults.append("the PE header's %s version is %d.%d, but %s needs %d.%d" %
                          ((what,) + claimed + (", ".join(newest),) + needed))
    return faults, "%d.%d (%s)" % (needed + (", ".join(newest) or "nothing newer than 5.0",))


def main(objdump, dll, link_def):
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    faults = []
    imports = re.findall(r"DLL Name: (\S+)", out)
    for name in imports:
        if name.lower() not in WINDOWS_DLLS and not name.lower().startswith("api-ms-win-"):
            faults.append("imports %s" % name)
    more, needed = version_faults(out)
    faults += more
    table = out.split("[Ordinal/Name Pointer] Table", 1)
    exported = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", table[1], re.M) if len(table) == 2 else []
    wanted = []
    with open(link_def, encoding="utf-8") as f:
        in_exports = False
        for line in f:
            line = line.split(";", 1)[0].strip()
            if line == "EXPORTS":
                in_exports = True
            elif in_exports and line:
                wanted.append(line.split("=", 1)[0].strip())
    for name in sorted(set(wanted) - set(exported)):
        faults.append("does not export %s" % name)
    for name in sorted(set(exported) - set(wanted)):
        faults.append("exports %s, which is not listed" % name)
    for name in exported:
        if re.search(r"@\d+$", name):
            faults.append("exports %s with an @N suffix" % name)
    for fault in faults:
        print("scalelink.dll: " + fault)
    print("scalelink.dll: imports %s; needs Windows %s; %d export names" %
          (", ".join(imports), needed, len(exported)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
