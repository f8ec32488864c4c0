// Memory for out-of-bounds sweeps: one read-write page between two inaccessible pages, handing
// out a span that lies flush against the page after it or the page before it, so that reading a
// single element past the span's end (or before its start) faults in any build, sanitizers or
// not. The rest of the read-write page is left as the caller fills it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace klvn::test
{
class GuardPageBuffer
{
  public:
    /// Which end of a span touches an inaccessible page.
    enum class Guarded
    {
        after, // the element after the last one faults
        before // the element before the first one faults
    };

    GuardPageBuffer() : page(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        void* m = mmap(nullptr, 3 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            std::abort();
        base = static_cast<char*>(m);
        if (mprotect(base + page, page, PROT_READ | PROT_WRITE) != 0)
            std::abort();
    }
    ~GuardPageBuffer() { munmap(base, 3 * page); }
    GuardPageBuffer(const GuardPageBuffer&) = delete;
    GuardPageBuffer& operator=(const GuardPageBuffer&) = delete;

    /// The whole read-write page as `T`s, for filling around a span.
    template <typename T> T* pageStart() const noexcept
    {
        return reinterpret_cast<T*>(base + page);
    }
    template <typename T> std::size_t pageElements() const noexcept { return page / sizeof(T); }

    /// A span of `count` elements (at most a page's worth) touching the guard on `side`.
    template <typename T> T* place(std::size_t count, Guarded side) const noexcept
    {
        if (count > pageElements<T>())
            std::abort();
        return side == Guarded::before ? pageStart<T>()
                                       : pageStart<T>() + pageElements<T>() - count;
    }

  private:
    std::size_t page;
    char* base{nullptr};
};
} // namespace klvn::test
