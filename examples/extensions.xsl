<?xml version="1.0" encoding="UTF-8"?>
<!-- extensions.xsl - a price list whose arithmetic and markup are REXX code:
     a REXX-coded XPath function, a REXX template that builds result nodes
     itself, and code run once while the stylesheet compiles. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:zx="urn://zarquil/xslt" xmlns:f="urn:example:functions"
    xmlns:p="urn:example:pricing"
    extension-element-prefixes="zx" exclude-result-prefixes="zx f p">
  <xsl:output method="xml" indent="yes"/>

  <zx:rexx>say 'compiling extensions.xsl'</zx:rexx>

  <!-- The gross price of a net price: number in, number out. -->
  <zx:function name="f:gross" return-type="number" all-strings="yes">
    parse arg net, rate
    return format(net * (1 + rate / 100), , 2)
  </zx:function>

  <!-- Is the item's name long? A truth word back. -->
  <zx:function name="f:long" return-type="Boolean" all-strings="yes">
    return length(arg(1)) > 10
  </zx:function>

  <xsl:template match="/catalog">
    <prices>
      <xsl:for-each select="item">
        <item id="{@id}">
          <xsl:value-of select="f:gross(p:price, 20)"/>
          <!-- REXX adds an element under the insertion point itself, and
               returns text that follows it. Element content is markup
               text, so an ampersand goes in as &amp;amp;. -->
          <zx:template name="{name}" long="{f:long(name)}" currency="{p:price/@currency}">
            note = XMLADDELEMENT(xmlResultNode, 'note', changestr('&amp;', translate(name), '&amp;amp;'))
            if long = 'true' then call XMLADDATTRIBUTE note, 'long', 'yes'
            return ' ' || currency
          </zx:template>
        </item>
      </xsl:for-each>
    </prices>
  </xsl:template>
</xsl:stylesheet>
