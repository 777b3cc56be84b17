#include "output/output_file.h"

#include "base/interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scalelink::tool {

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard()
{
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        interrupt::KeepOnExit(temp_);
        temp_.clear();
    }
}

bool OutputFile::Open(const std::string& path, std::string& error)
{
    path_ = path;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + "." + name + ".partial-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    // As a new file would be made: 0666 less the umask.
    // (Read once: the umask cannot be read without setting it.)
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    fchmod(fd, 0666 & ~mask);
    temp_ = temp;
    interrupt::RemoveOnExit(temp_);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        close(fd);
        Discard();
        return false;
    }
    return true;
}

bool OutputFile::Write(std::string_view text)
{
    if (error_ != 0 || file_ == nullptr) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) error_ = errno != 0 ? errno : EIO;
    return error_ == 0;
}

std::string OutputFile::WriteError() const
{
    return "cannot write \"" + path_ + "\": " + std::strerror(error_ != 0 ? error_ : EIO);
}

bool OutputFile::Commit(std::string& error)
{
    if (file_ == nullptr) return false;
    errno = 0;
    if (error_ == 0 && (std::fflush(file_) != 0 || std::ferror(file_))) error_ = errno != 0 ? errno : EIO;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    if (error_ == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) error_ = errno;
    if (error_ != 0) {
        error = "cannot write \"" + path_ + "\": " + std::strerror(error_);
        Discard();
        return false;
    }
    interrupt::KeepOnExit(temp_);
    temp_.clear();
    return true;
}

}  // namespace scalelink::tool
