// The reader of the value part of a graph data text file (.dtx, and .dtu
// alike): one float array per column, column 0 the X values.
//
// It trusts no header line. The data start is the first line of the first
// run of two lines that begin with a digit or "-" (empty lines neither count
// nor break a run; without such a run, the last such line; without any,
// the file holds no data). Whatever XML
// stands before it is read only to learn whether X is a date-time column
// (`alt_coords` 2). rows counts the line ends after the data start (a run of
// CR and LF bytes once; a last line without a line end is not counted),
// columns the tabs of the first data line plus one. Every entry starts as
// 0xFFFFFFFF (NaN), so a cell that is never stored reads as no data.
//
// The cell scanner takes "." and "," alike as the decimal point, so files
// written under any locale load; "No data" and other malformed cells keep
// their NaN, an empty cell stores 0. With the date-time flag, column 0 is
// read as "yyyy/MM/dd HH:mm:ss[,fff]" into a per-row 32-bit time value (the
// low 32 bits of the time's integer form) and gets no float; elsewhere bytes
// outside the number syntax are then skipped.
//
// Hostile input is bounded: the number parts saturate instead of
// overflowing, an exponent stops mattering once the float is infinite or 0,
// and a file whose rows x columns exceed twice its size is refused (rows and
// columns 0), so a few long lines cannot ask for gigabytes. A byte-order mark
// at the start of the file is skipped. Nothing throws; Read answers true when
// rows and columns are both above 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DtxFileData {
public:
    DtxFileData() = default;
    explicit DtxFileData(std::u16string path) : m_path(std::move(path)) {}

    void SetPath(std::u16string path) { m_path = std::move(path); }
    const std::u16string& Path() const { return m_path; }

    // Clears what an earlier read left, reads the file at Path() and fills the columns.
    bool Read();
    // The same over bytes already in memory (the whole file's contents).
    bool ReadBuffer(const uint8_t* data, std::size_t size);

    int32_t rows() const { return m_rows; }
    int32_t columns() const { return m_columns; }
    // Column c (0 = X) of rows() entries; null outside 0..columns() - 1.
    const float* column(int32_t c) const;
    // One time value per row when dateTime(), else null.
    const uint32_t* times() const { return m_dateTime && m_rows > 0 ? m_times.data() : nullptr; }
    bool dateTime() const { return m_dateTime; }

private:
    void clear();
    bool parse(const uint8_t* data, std::size_t size);

    std::u16string m_path;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    bool m_dateTime = false;
    std::unique_ptr<float[]> m_values; // column c at c * rows
    std::vector<uint32_t> m_times;
};
