// Writes two PLUs to a scale, reads them back and prints a sales report.
// Usage: scalelink_example ADDRESS PORT
#include <scalelink/scalelink.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT\n", argv[0]);
        return 2;
    }
    try {
        // Connects and probes; commands may follow at once.
        scalelink::Scale scale(argv[1], std::atoi(argv[2]));
        std::printf("scale type %d\n", scale.ScaleType());

        // The library checks every line before it sends the first.
        const std::vector<std::string> plus = {
            "1,2000001000017,101,2.49,0,0,1,10,20,0.250,1,0,1,Apples,Fuji apples,2.29,0,1,1,2,0,7,0,0",
            "2,2000002000014,101,1.20,0,0,1,11,21,0.000,0,1,0,Bananas,Imported,0.99,0,0,0,0,0,3,0,0",
        };
        std::printf("%llu PLUs written\n", static_cast<unsigned long long>(scale.Push("PLU", plus)));
        for (const std::string& line : scale.Pull("PLU", 1, 2)) std::printf("%s\n", line.c_str());
        for (const scalelink::ReportLine& line : scale.Report("Day-Time Report"))
            std::printf("%d,%d,%d,%s\n", line.lead, line.selector, line.reportIndex, line.columns.c_str());
        return 0;
    } catch (const scalelink::Error& e) {
        std::fprintf(stderr, "scalelink_example: %s (result %d)\n", e.what(), e.Code());
        return 1;
    }
}
