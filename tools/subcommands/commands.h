// Subcommands of the scalelink program. Each takes the arguments after its
// name and returns the process exit code: 0 on success, 1 when the work
// failed, 2 for a usage error. Errors go to stderr as one line each.
#pragma once

namespace scalelink::tool {

int ConvertCommand(int argc, char** argv);
int PingCommand(int argc, char** argv);
int ProbeCommand(int argc, char** argv);
int PushCommand(int argc, char** argv);
int PullCommand(int argc, char** argv);
int DeleteCommand(int argc, char** argv);
int SimCommand(int argc, char** argv);
int DemoCommand(int argc, char** argv);
int ReportCommand(int argc, char** argv);
int LoadCommand(int argc, char** argv);
int LoadBinCommand(int argc, char** argv);
int SyncCommand(int argc, char** argv);
int StatusCommand(int argc, char** argv);
int CollectCommand(int argc, char** argv);
int BackupCommand(int argc, char** argv);
int RestoreCommand(int argc, char** argv);
int ServeCommand(int argc, char** argv);

extern const char kConvertUsage[];

}  // namespace scalelink::tool
