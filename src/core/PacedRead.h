#pragma once
// A long listing's rows read from the database at the long work's pace: one by one from a
// forward-only statement, so the station's events run between rows at the pace's moments
// and a cancel seen there ends the read.

class TQuery;
struct TLongWork;

// Opens the query (its statement and values set) at the long work's pace, `work` told the
// count of rows read so far. False once the person cancelled: the query is then closed and
// holds no rows. Throws EDatabaseError when the statement fails.
bool OpenAtPace(TQuery &q, TLongWork &work);
