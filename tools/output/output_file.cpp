#include "output/output_file.h"

#include "base/interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scalelink::tool {
namespace {

// The file path names once its symbolic links are followed (a link to a
// missing file names that file); false with errno set past 40 links.
bool FollowLinks(std::string path, std::string& out)
{
    for (int links = 0; links < 40; ++links) {
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = path;
            return true;
        }
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return false;
        target.resize(static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        path = target.starts_with('/') || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard()
{
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    // After a successful Commit temp_ is empty and nothing is removed. The file is unlinked before
    // it is unregistered, so an interruption in between still finds it registered.
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        interrupt::KeepOnExit(temp_);
        temp_.clear();
    }
}

bool OutputFile::Open(const std::string& path, std::string& error)
{
    path_ = path;
    if (!FollowLinks(path, target_)) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)) {
            error = "cannot write \"" + path + "\": " + (S_ISDIR(st.st_mode) ? "a directory" : "a socket");
            return false;
        }
        // A device or a FIFO: written in place, never replaced.
        const int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (file_ == nullptr) {
            error = "cannot write \"" + path + "\": " + std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
        inPlace_ = true;
        return true;
    }
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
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
    // A file replaced keeps its permissions.
    fchmod(fd, stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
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
    if (error_ == 0 && !inPlace_ && std::rename(temp_.c_str(), target_.c_str()) != 0) error_ = errno;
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
