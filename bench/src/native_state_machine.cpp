/*
 * Steps a ring of fifty states, adding a fixed amount to an accumulator in each state. When the
 * sum passes that state's limit, the limit is subtracted, a jump is counted and control goes to a
 * distant state; otherwise it moves to the next state, and from 49 back to 0. State, accumulator
 * and jump count live in the object and continue from scan to scan, so results match another
 * implementation only if both start fresh and run the same number of scans. The factory at the end
 * is the way in from other files.
 */
#include "native_programs.hpp"

#include <cstdint>

namespace tandrel_bench {
namespace {

// Twin of state_machine.st, one switch case per CASE branch.
class StateMachine final : public NativeProgram {
  public:
    // The result is the number of jumps since the object was made, not those of this scan alone,
    // so it never falls from one scan to the next. The time is ignored: the sequence depends only
    // on the number of steps taken.
    double scan(std::int64_t) override {
        // One scan takes a thousand transitions, not one, and may stop in any state. The next scan
        // resumes there, with the accumulator it left.
        for (int step = 1; step <= 1000; ++step) {
            // There is no default branch because every assignment below keeps state_ within 0 to
            // 49. A new target outside that range would match no case, and the remaining steps
            // would do nothing.
            switch (state_) {
                // The constants of all fifty cases follow three formulas in the state number s:
                // the amount added is s * 37 % 101 + 1, the limit is 500 + s * 13 % 300, and the
                // jump target is (s * 7 + 3) % 50. For s = 0 that gives 1, 500 and 3. Use them to
                // check an edited case, and note that the limit appears twice in each case and
                // must be the same in both places.
                case 0:
                    acc_ += 1;
                    // The comparison is strict: a sum of exactly 500 stays and moves on to state
                    // 1, while 501 jumps to state 3 and leaves 1.
                    if (acc_ > 500) {
                        // Subtracting the limit instead of clearing keeps the excess, which brings
                        // the next jump closer. The remainder is at least 1, since the sum was
                        // above the limit, so acc_ never becomes negative.
                        acc_ -= 500;
                        state_ = 3;
                        ++jumps_;
                    } else
                        state_ = 1;
                    break;
                case 1:
                    acc_ += 38;
                    if (acc_ > 513) {
                        acc_ -= 513;
                        state_ = 10;
                        ++jumps_;
                    } else
                        state_ = 2;
                    break;
                case 2:
                    acc_ += 75;
                    if (acc_ > 526) {
                        acc_ -= 526;
                        state_ = 17;
                        ++jumps_;
                    } else
                        state_ = 3;
                    break;
                case 3:
                    acc_ += 11;
                    if (acc_ > 539) {
                        acc_ -= 539;
                        state_ = 24;
                        ++jumps_;
                    } else
                        state_ = 4;
                    break;
                case 4:
                    acc_ += 48;
                    if (acc_ > 552) {
                        acc_ -= 552;
                        state_ = 31;
                        ++jumps_;
                    } else
                        state_ = 5;
                    break;
                // A late jump from here: in the first scan one lap arrives with 506, makes 591,
                // and goes to state 38 with 26 left.
                case 5:
                    acc_ += 85;
                    if (acc_ > 565) {
                        acc_ -= 565;
                        state_ = 38;
                        ++jumps_;
                    } else
                        state_ = 6;
                    break;
                case 6:
                    acc_ += 21;
                    if (acc_ > 578) {
                        acc_ -= 578;
                        state_ = 45;
                        ++jumps_;
                    } else
                        state_ = 7;
                    break;
                // The first case whose target wraps: 7 * 7 + 3 = 52, which becomes state 2, so
                // this jump goes backwards.
                case 7:
                    acc_ += 58;
                    if (acc_ > 591) {
                        acc_ -= 591;
                        state_ = 2;
                        ++jumps_;
                    } else
                        state_ = 8;
                    break;
                // Both arms lead to state 9, since 8 * 7 + 3 = 59 wraps to 9. The test still
                // matters, as it decides whether 604 is taken off and the jump counted.
                case 8:
                    acc_ += 95;
                    if (acc_ > 604) {
                        acc_ -= 604;
                        state_ = 9;
                        ++jumps_;
                    } else
                        state_ = 9;
                    break;
                case 9:
                    acc_ += 31;
                    if (acc_ > 617) {
                        acc_ -= 617;
                        state_ = 16;
                        ++jumps_;
                    } else
                        state_ = 10;
                    break;
                case 10:
                    acc_ += 68;
                    if (acc_ > 630) {
                        acc_ -= 630;
                        state_ = 23;
                        ++jumps_;
                    } else
                        state_ = 11;
                    break;
                case 11:
                    acc_ += 4;
                    if (acc_ > 643) {
                        acc_ -= 643;
                        state_ = 30;
                        ++jumps_;
                    } else
                        state_ = 12;
                    break;
                case 12:
                    acc_ += 41;
                    if (acc_ > 656) {
                        acc_ -= 656;
                        state_ = 37;
                        ++jumps_;
                    } else
                        state_ = 13;
                    break;
                // The first two passes from state 0 get by here with 654 and 663, but the third
                // arrives with 594. It makes 672, above 669, and jumps to state 44 with 3 left.
                case 13:
                    acc_ += 78;
                    if (acc_ > 669) {
                        acc_ -= 669;
                        state_ = 44;
                        ++jumps_;
                    } else
                        state_ = 14;
                    break;
                case 14:
                    acc_ += 14;
                    if (acc_ > 682) {
                        acc_ -= 682;
                        state_ = 1;
                        ++jumps_;
                    } else
                        state_ = 15;
                    break;
                // The first jump of a fresh object happens here. States 0 to 14 add up to 668,
                // this one makes 719, which is above 695, and state 8 follows with 24 left.
                case 15:
                    acc_ += 51;
                    if (acc_ > 695) {
                        acc_ -= 695;
                        state_ = 8;
                        ++jumps_;
                    } else
                        state_ = 16;
                    break;
                case 16:
                    acc_ += 88;
                    if (acc_ > 708) {
                        acc_ -= 708;
                        state_ = 15;
                        ++jumps_;
                    } else
                        state_ = 17;
                    break;
                case 17:
                    acc_ += 24;
                    if (acc_ > 721) {
                        acc_ -= 721;
                        state_ = 22;
                        ++jumps_;
                    } else
                        state_ = 18;
                    break;
                case 18:
                    acc_ += 61;
                    if (acc_ > 734) {
                        acc_ -= 734;
                        state_ = 29;
                        ++jumps_;
                    } else
                        state_ = 19;
                    break;
                case 19:
                    acc_ += 98;
                    if (acc_ > 747) {
                        acc_ -= 747;
                        state_ = 36;
                        ++jumps_;
                    } else
                        state_ = 20;
                    break;
                case 20:
                    acc_ += 34;
                    if (acc_ > 760) {
                        acc_ -= 760;
                        state_ = 43;
                        ++jumps_;
                    } else
                        state_ = 21;
                    break;
                // The second jump of a fresh object: coming from state 8 with 24, the sum reaches
                // 782 here, so 9 is left and the target 150 % 50 is state 0. The next lap
                // therefore runs 9 higher than the first.
                case 21:
                    acc_ += 71;
                    if (acc_ > 773) {
                        acc_ -= 773;
                        state_ = 0;
                        ++jumps_;
                    } else
                        state_ = 22;
                    break;
                case 22:
                    acc_ += 7;
                    if (acc_ > 786) {
                        acc_ -= 786;
                        state_ = 7;
                        ++jumps_;
                    } else
                        state_ = 23;
                    break;
                // The highest limit of all, 500 + 299. A sum that stays below it here can already
                // be far above the limit of state 24.
                case 23:
                    acc_ += 44;
                    if (acc_ > 799) {
                        acc_ -= 799;
                        state_ = 14;
                        ++jumps_;
                    } else
                        state_ = 24;
                    break;
                // The limit wraps here: 24 * 13 = 312 gives 512 instead of 812. A sum of 700
                // entering state 23 leaves it as 744, becomes 825 here, and jumps to state 21 with
                // 313 left, a much larger remainder than the cases before produce.
                case 24:
                    acc_ += 81;
                    if (acc_ > 512) {
                        acc_ -= 512;
                        state_ = 21;
                        ++jumps_;
                    } else
                        state_ = 25;
                    break;
                case 25:
                    acc_ += 17;
                    if (acc_ > 525) {
                        acc_ -= 525;
                        state_ = 28;
                        ++jumps_;
                    } else
                        state_ = 26;
                    break;
                case 26:
                    acc_ += 54;
                    if (acc_ > 538) {
                        acc_ -= 538;
                        state_ = 35;
                        ++jumps_;
                    } else
                        state_ = 27;
                    break;
                case 27:
                    acc_ += 91;
                    if (acc_ > 551) {
                        acc_ -= 551;
                        state_ = 42;
                        ++jumps_;
                    } else
                        state_ = 28;
                    break;
                // The target 199 % 50 = 49 is the last state, from which a step without a jump
                // starts the ring again.
                case 28:
                    acc_ += 27;
                    if (acc_ > 564) {
                        acc_ -= 564;
                        state_ = 49;
                        ++jumps_;
                    } else
                        state_ = 29;
                    break;
                case 29:
                    acc_ += 64;
                    if (acc_ > 577) {
                        acc_ -= 577;
                        state_ = 6;
                        ++jumps_;
                    } else
                        state_ = 30;
                    break;
                // The largest amount added, 30 * 37 % 101 + 1 = 101, so no single step raises the
                // accumulator by more than this.
                case 30:
                    acc_ += 101;
                    if (acc_ > 590) {
                        acc_ -= 590;
                        state_ = 13;
                        ++jumps_;
                    } else
                        state_ = 31;
                    break;
                case 31:
                    acc_ += 37;
                    if (acc_ > 603) {
                        acc_ -= 603;
                        state_ = 20;
                        ++jumps_;
                    } else
                        state_ = 32;
                    break;
                case 32:
                    acc_ += 74;
                    if (acc_ > 616) {
                        acc_ -= 616;
                        state_ = 27;
                        ++jumps_;
                    } else
                        state_ = 33;
                    break;
                case 33:
                    acc_ += 10;
                    if (acc_ > 629) {
                        acc_ -= 629;
                        state_ = 34;
                        ++jumps_;
                    } else
                        state_ = 34;
                    break;
                case 34:
                    acc_ += 47;
                    if (acc_ > 642) {
                        acc_ -= 642;
                        state_ = 41;
                        ++jumps_;
                    } else
                        state_ = 35;
                    break;
                case 35:
                    acc_ += 84;
                    if (acc_ > 655) {
                        acc_ -= 655;
                        state_ = 48;
                        ++jumps_;
                    } else
                        state_ = 36;
                    break;
                case 36:
                    acc_ += 20;
                    if (acc_ > 668) {
                        acc_ -= 668;
                        state_ = 5;
                        ++jumps_;
                    } else
                        state_ = 37;
                    break;
                case 37:
                    acc_ += 57;
                    if (acc_ > 681) {
                        acc_ -= 681;
                        state_ = 12;
                        ++jumps_;
                    } else
                        state_ = 38;
                    break;
                case 38:
                    acc_ += 94;
                    if (acc_ > 694) {
                        acc_ -= 694;
                        state_ = 19;
                        ++jumps_;
                    } else
                        state_ = 39;
                    break;
                case 39:
                    acc_ += 30;
                    if (acc_ > 707) {
                        acc_ -= 707;
                        state_ = 26;
                        ++jumps_;
                    } else
                        state_ = 40;
                    break;
                case 40:
                    acc_ += 67;
                    if (acc_ > 720) {
                        acc_ -= 720;
                        state_ = 33;
                        ++jumps_;
                    } else
                        state_ = 41;
                    break;
                case 41:
                    acc_ += 3;
                    if (acc_ > 733) {
                        acc_ -= 733;
                        state_ = 40;
                        ++jumps_;
                    } else
                        state_ = 42;
                    break;
                case 42:
                    acc_ += 40;
                    if (acc_ > 746) {
                        acc_ -= 746;
                        state_ = 47;
                        ++jumps_;
                    } else
                        state_ = 43;
                    break;
                case 43:
                    acc_ += 77;
                    if (acc_ > 759) {
                        acc_ -= 759;
                        state_ = 4;
                        ++jumps_;
                    } else
                        state_ = 44;
                    break;
                case 44:
                    acc_ += 13;
                    if (acc_ > 772) {
                        acc_ -= 772;
                        state_ = 11;
                        ++jumps_;
                    } else
                        state_ = 45;
                    break;
                case 45:
                    acc_ += 50;
                    if (acc_ > 785) {
                        acc_ -= 785;
                        state_ = 18;
                        ++jumps_;
                    } else
                        state_ = 46;
                    break;
                // The limit is 798 here and 511 in the next state, the second place where it
                // wraps, as 47 * 13 = 611 leaves 11 above 500.
                case 46:
                    acc_ += 87;
                    if (acc_ > 798) {
                        acc_ -= 798;
                        state_ = 25;
                        ++jumps_;
                    } else
                        state_ = 47;
                    break;
                // In the first scan a sum of 487 becomes 510 here, one short of the limit, and
                // passes on to state 48. There it makes 570, above 524, and jumps to state 39 with
                // 46 left.
                case 47:
                    acc_ += 23;
                    if (acc_ > 511) {
                        acc_ -= 511;
                        state_ = 32;
                        ++jumps_;
                    } else
                        state_ = 48;
                    break;
                case 48:
                    acc_ += 60;
                    if (acc_ > 524) {
                        acc_ -= 524;
                        state_ = 39;
                        ++jumps_;
                    } else
                        state_ = 49;
                    break;
                // The ring closes here: the step without a jump must go to 0, as there is no state
                // 50. With 496 coming in, the sum 593 jumps back to state 46 with 56 left.
                case 49:
                    acc_ += 97;
                    if (acc_ > 537) {
                        acc_ -= 537;
                        state_ = 46;
                        ++jumps_;
                    } else
                        state_ = 0;
                    break;
            }
        }
        return jumps_;
    }

  private:
    // Always 0 to 49 between steps.
    std::int32_t state_ = 0;
    // Between steps this lies between 0 and 799: a step without a jump leaves at most the state's
    // limit, and a jump leaves less than that. The additions therefore cannot overflow.
    std::int32_t acc_ = 0;
    // Grows by at most 1000 per scan and is never reset; a new object is the way to start again
    // from zero.
    std::int32_t jumps_ = 0;
};

}  // namespace

// Each call returns an independent machine in state 0 with nothing accumulated. The class itself
// is local to this file, so callers reach it only through the base interface, whose virtual
// destructor lets the pointer delete it correctly.
std::unique_ptr<NativeProgram> make_native_state_machine() {
    return std::make_unique<StateMachine>();
}

}  // namespace tandrel_bench
