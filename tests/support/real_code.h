#pragma once

// Every named test-only stand-in put back to the game's own code. A game
// started from a test process (forked, so it inherits what the tests before
// it set) must run as the game does.
void tests_put_real_code_back();
