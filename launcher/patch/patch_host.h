// The host of a patch address, as the server choice pings it.
//
// Implements: the host part SelectServer takes from a patch address of the
// version file: after its first 7 characters (the length of "http://"), up
// to the first ":" when the rest holds one, else up to the first "/".
//
// Does not implement: address parsing of any other kind; an "https://"
// address gives "/" and the host, which no echo reaches.
#pragma once

// HOST receives the host of URL, a text of at most 259 characters that may
// fill its 260-byte field without a terminating NUL.
void PatchAddressHost(const char (&url)[260], char (&host)[260]);
