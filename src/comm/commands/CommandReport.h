#pragma once
// Who is told what a device command did. The operator at the station sees its message boxes,
// result messages and card progress window; a peer that asked for the command (a browser)
// is answered on its own face, and the station only logs what a box would have said. Every
// request names its own: a command started at the station while a peer's runs is the
// operator's and shows its boxes.
enum class TCommandReport { Operator, Peer };
