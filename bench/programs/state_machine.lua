-- Twin of state_machine.st: CASE becomes an if-elseif chain, as the compiler lays it out.
local kept_state, kept_acc, kept_jumps = 0, 0, 0

function scan()
    local state, acc, jumps = kept_state, kept_acc, kept_jumps
    for step = 1, 1000 do
        if state == 0 then acc = acc + 1
            if acc > 500 then acc = acc - 500; state = 3; jumps = jumps + 1
            else state = 1 end
        elseif state == 1 then acc = acc + 38
            if acc > 513 then acc = acc - 513; state = 10; jumps = jumps + 1
            else state = 2 end
        elseif state == 2 then acc = acc + 75
            if acc > 526 then acc = acc - 526; state = 17; jumps = jumps + 1
            else state = 3 end
        elseif state == 3 then acc = acc + 11
            if acc > 539 then acc = acc - 539; state = 24; jumps = jumps + 1
            else state = 4 end
        elseif state == 4 then acc = acc + 48
            if acc > 552 then acc = acc - 552; state = 31; jumps = jumps + 1
            else state = 5 end
        elseif state == 5 then acc = acc + 85
            if acc > 565 then acc = acc - 565; state = 38; jumps = jumps + 1
            else state = 6 end
        elseif state == 6 then acc = acc + 21
            if acc > 578 then acc = acc - 578; state = 45; jumps = jumps + 1
            else state = 7 end
        elseif state == 7 then acc = acc + 58
            if acc > 591 then acc = acc - 591; state = 2; jumps = jumps + 1
            else state = 8 end
        elseif state == 8 then acc = acc + 95
            if acc > 604 then acc = acc - 604; state = 9; jumps = jumps + 1
            else state = 9 end
        elseif state == 9 then acc = acc + 31
            if acc > 617 then acc = acc - 617; state = 16; jumps = jumps + 1
            else state = 10 end
        elseif state == 10 then acc = acc + 68
            if acc > 630 then acc = acc - 630; state = 23; jumps = jumps + 1
            else state = 11 end
        elseif state == 11 then acc = acc + 4
            if acc > 643 then acc = acc - 643; state = 30; jumps = jumps + 1
            else state = 12 end
        elseif state == 12 then acc = acc + 41
            if acc > 656 then acc = acc - 656; state = 37; jumps = jumps + 1
            else state = 13 end
        elseif state == 13 then acc = acc + 78
            if acc > 669 then acc = acc - 669; state = 44; jumps = jumps + 1
            else state = 14 end
        elseif state == 14 then acc = acc + 14
            if acc > 682 then acc = acc - 682; state = 1; jumps = jumps + 1
            else state = 15 end
        elseif state == 15 then acc = acc + 51
            if acc > 695 then acc = acc - 695; state = 8; jumps = jumps + 1
            else state = 16 end
        elseif state == 16 then acc = acc + 88
            if acc > 708 then acc = acc - 708; state = 15; jumps = jumps + 1
            else state = 17 end
        elseif state == 17 then acc = acc + 24
            if acc > 721 then acc = acc - 721; state = 22; jumps = jumps + 1
            else state = 18 end
        elseif state == 18 then acc = acc + 61
            if acc > 734 then acc = acc - 734; state = 29; jumps = jumps + 1
            else state = 19 end
        elseif state == 19 then acc = acc + 98
            if acc > 747 then acc = acc - 747; state = 36; jumps = jumps + 1
            else state = 20 end
        elseif state == 20 then acc = acc + 34
            if acc > 760 then acc = acc - 760; state = 43; jumps = jumps + 1
            else state = 21 end
        elseif state == 21 then acc = acc + 71
            if acc > 773 then acc = acc - 773; state = 0; jumps = jumps + 1
            else state = 22 end
        elseif state == 22 then acc = acc + 7
            if acc > 786 then acc = acc - 786; state = 7; jumps = jumps + 1
            else state = 23 end
        elseif state == 23 then acc = acc + 44
            if acc > 799 then acc = acc - 799; state = 14; jumps = jumps + 1
            else state = 24 end
        elseif state == 24 then acc = acc + 81
            if acc > 512 then acc = acc - 512; state = 21; jumps = jumps + 1
            else state = 25 end
        elseif state == 25 then acc = acc + 17
            if acc > 525 then acc = acc - 525; state = 28; jumps = jumps + 1
            else state = 26 end
        elseif state == 26 then acc = acc + 54
            if acc > 538 then acc = acc - 538; state = 35; jumps = jumps + 1
            else state = 27 end
        elseif state == 27 then acc = acc + 91
            if acc > 551 then acc = acc - 551; state = 42; jumps = jumps + 1
            else state = 28 end
        elseif state == 28 then acc = acc + 27
            if acc > 564 then acc = acc - 564; state = 49; jumps = jumps + 1
            else state = 29 end
        elseif state == 29 then acc = acc + 64
            if acc > 577 then acc = acc - 577; state = 6; jumps = jumps + 1
            else state = 30 end
        elseif state == 30 then acc = acc + 101
            if acc > 590 then acc = acc - 590; state = 13; jumps = jumps + 1
            else state = 31 end
        elseif state == 31 then acc = acc + 37
            if acc > 603 then acc = acc - 603; state = 20; jumps = jumps + 1
            else state = 32 end
        elseif state == 32 then acc = acc + 74
            if acc > 616 then acc = acc - 616; state = 27; jumps = jumps + 1
            else state = 33 end
        elseif state == 33 then acc = acc + 10
            if acc > 629 then acc = acc - 629; state = 34; jumps = jumps + 1
            else state = 34 end
        elseif state == 34 then acc = acc + 47
            if acc > 642 then acc = acc - 642; state = 41; jumps = jumps + 1
            else state = 35 end
        elseif state == 35 then acc = acc + 84
            if acc > 655 then acc = acc - 655; state = 48; jumps = jumps + 1
            else state = 36 end
        elseif state == 36 then acc = acc + 20
            if acc > 668 then acc = acc - 668; state = 5; jumps = jumps + 1
            else state = 37 end
        elseif state == 37 then acc = acc + 57
            if acc > 681 then acc = acc - 681; state = 12; jumps = jumps + 1
            else state = 38 end
        elseif state == 38 then acc = acc + 94
            if acc > 694 then acc = acc - 694; state = 19; jumps = jumps + 1
            else state = 39 end
        elseif state == 39 then acc = acc + 30
            if acc > 707 then acc = acc - 707; state = 26; jumps = jumps + 1
            else state = 40 end
        elseif state == 40 then acc = acc + 67
            if acc > 720 then acc = acc - 720; state = 33; jumps = jumps + 1
            else state = 41 end
        elseif state == 41 then acc = acc + 3
            if acc > 733 then acc = acc - 733; state = 40; jumps = jumps + 1
            else state = 42 end
        elseif state == 42 then acc = acc + 40
            if acc > 746 then acc = acc - 746; state = 47; jumps = jumps + 1
            else state = 43 end
        elseif state == 43 then acc = acc + 77
            if acc > 759 then acc = acc - 759; state = 4; jumps = jumps + 1
            else state = 44 end
        elseif state == 44 then acc = acc + 13
            if acc > 772 then acc = acc - 772; state = 11; jumps = jumps + 1
            else state = 45 end
        elseif state == 45 then acc = acc + 50
            if acc > 785 then acc = acc - 785; state = 18; jumps = jumps + 1
            else state = 46 end
        elseif state == 46 then acc = acc + 87
            if acc > 798 then acc = acc - 798; state = 25; jumps = jumps + 1
            else state = 47 end
        elseif state == 47 then acc = acc + 23
            if acc > 511 then acc = acc - 511; state = 32; jumps = jumps + 1
            else state = 48 end
        elseif state == 48 then acc = acc + 60
            if acc > 524 then acc = acc - 524; state = 39; jumps = jumps + 1
            else state = 49 end
        elseif state == 49 then acc = acc + 97
            if acc > 537 then acc = acc - 537; state = 46; jumps = jumps + 1
            else state = 0 end
        end
    end
    kept_state, kept_acc, kept_jumps = state, acc, jumps
    return jumps
end
