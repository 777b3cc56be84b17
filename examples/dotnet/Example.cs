// Writes two PLUs to a scale, reads them back (in the form a push takes) and
// prints a sales report. It prints nothing else: the library traces only into
// a sink the program sets (Scale.Trace).
// Build and run (Mono; on Windows .NET the same source runs against scalelink.dll):
//   mcs -target:library -out:Scalelink.dll bindings/dotnet/*.cs
//   mcs -r:Scalelink.dll -out:Example.exe examples/dotnet/Example.cs
//   mono Example.exe 127.0.0.1 5555
using System;
using Scalelink;

static class Example
{
    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: Example.exe ADDRESS PORT");
            return 2;
        }
        try
        {
            using (var scale = new Scale(args[0], int.Parse(args[1])))
            {
                Console.WriteLine("scale type " + scale.Probe());
                string[] plus =
                {
                    "1,2000001000017,101,2.49,0,0,1,10,20,0.250,1,0,1,Apples,Fuji apples,2.29,0,1,1,2,0,7,0,0",
                    "2,2000002000014,101,1.20,0,0,1,11,21,0.000,0,1,0,Bananas,Imported,0.99,0,0,0,0,0,3,0,0",
                };
                Console.WriteLine(scale.Push("PLU", plus) + " PLUs written");
                foreach (string line in scale.Pull("PLU", 1, 2)) Console.WriteLine(line);
                foreach (ReportLine line in scale.Report("Day-Time Report")) Console.WriteLine(line.Line);
            }
            return 0;
        }
        catch (ScaleException e)
        {
            Console.Error.WriteLine("Example: " + e.Message + " (result " + e.Code + ")");
            return 1;
        }
    }
}
