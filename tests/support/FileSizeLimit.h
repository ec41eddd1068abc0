#pragma once

#include <csignal>

#include <sys/resource.h>

// A file-size limit for this process while it lives: writes past it fail as on a full disk
// ("File too large"), through the program's real files, with no other process affected.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &mSaved) != 0)
            return;
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = mSaved;
        small.rlim_cur = bytes;
        mOk = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() { lift(); }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return mOk; }
    // Ends the limit before the object goes.
    void lift()
    {
        if (!mOk)
            return;
        setrlimit(RLIMIT_FSIZE, &mSaved);
        std::signal(SIGXFSZ, mOldHandler);
        mOk = false;
    }

private:
    struct rlimit mSaved {};
    void (*mOldHandler)(int) = nullptr;
    bool mOk = false;
};
