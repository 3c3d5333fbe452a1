// Captures what is written to a file descriptor (standard output or error)
// while the object lives: the descriptor is pointed at a temporary file and
// restored by text() or the destructor.
#ifndef ORVANE_TESTS_FDCAPTURE_H
#define ORVANE_TESTS_FDCAPTURE_H

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

class FdCapture
{
public:
    explicit FdCapture(int fd) : m_fd(fd)
    {
        fflush(stdout);
        fflush(stderr);
        char path[] = "/tmp/orvane-capture-XXXXXX";
        m_file = mkstemp(path);
        if (m_file >= 0) {
            unlink(path);
            m_saved = dup(fd);
            dup2(m_file, fd);
        }
    }
    ~FdCapture() { restore(); if (m_file >= 0) close(m_file); }
    FdCapture(const FdCapture &) = delete;
    FdCapture &operator=(const FdCapture &) = delete;

    // Restores the descriptor and returns everything written meanwhile.
    QByteArray text()
    {
        restore();
        QByteArray result;
        if (m_file < 0)
            return result;
        lseek(m_file, 0, SEEK_SET);
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_file, buffer, sizeof buffer)) > 0)
            result.append(buffer, int(n));
        return result;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        fflush(stdout);
        fflush(stderr);
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
    }

    int m_fd;
    int m_file = -1;
    int m_saved = -1;
};

#endif
