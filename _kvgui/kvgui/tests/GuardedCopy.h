#pragma once
// Bytes in read-only memory between two inaccessible pages, for readers that are not built with
// the sanitizers (Qt's QTranslator): a read past either end faults at once instead of reading
// whatever lies beside a heap block. Used by translationfilecheck_test and the fuzz target.
#include <QByteArray>
#include <QtGlobal>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kvgui::testing {

/// [guard page][... bytes][guard page]: the bytes end where the second guard page begins.
class GuardedCopy {
public:
    explicit GuardedCopy(const QByteArray &bytes)
        : count(bytes.size())
    {
        const size_t size = size_t(bytes.size());
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (size + page - 1) / page;
        length = (dataPages + 2) * page;
        void *mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            std::abort();
        base = static_cast<uchar *>(mapped);
        const size_t end = (dataPages + 1) * page;
        begin = base + end - size;
        if (size > 0)
            std::memcpy(begin, bytes.constData(), size);
        if (mprotect(base, page, PROT_NONE) != 0 || mprotect(base + page, end - page, PROT_READ) != 0 ||
            mprotect(base + end, page, PROT_NONE) != 0)
            std::abort();
    }
    ~GuardedCopy() { munmap(base, length); }
    GuardedCopy(const GuardedCopy &) = delete;
    GuardedCopy &operator=(const GuardedCopy &) = delete;

    const uchar *data() const { return begin; }
    qsizetype size() const { return count; }

private:
    qsizetype count = 0;
    uchar *base = nullptr;
    uchar *begin = nullptr;
    size_t length = 0;
};

} // namespace kvgui::testing
